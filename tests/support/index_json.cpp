/*
 * Builds index documents and their file records as plain text and values, without a JSON library.
 * IndexFile makes a record, the caller groups records into releases, and IndexJson writes them
 * out, passing each string through JsonQuote. An empty list of releases or files still gives a
 * valid empty array.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/mirror.hpp"

// The index documents of the tests, apart from the mirror that serves them:
// the index reader's unit tests use them on every build.
namespace kelp::testing {

std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // The unsigned value keeps bytes from 0x80 up out of the control range below, where a signed
    // char would be negative; UTF-8 text therefore passes through unchanged.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string IndexJson(const std::vector<version::GoVersion>& releases) {
  std::string out = "[";
  for (size_t r = 0; r < releases.size(); ++r) {
    const version::GoVersion& release = releases[r];
    out += r > 0 ? ",\n {" : "\n {";
    out += "\"version\": " + JsonQuote(release.Version) + ", \"stable\": " + (release.Stable ? "true" : "false") +
           ", \"files\": [";
    for (size_t f = 0; f < release.Files.size(); ++f) {
      const version::Version& file = release.Files[f];
      out += f > 0 ? ",\n  {" : "\n  {";
      out += "\"filename\": " + JsonQuote(file.Filename) + ", \"os\": " + JsonQuote(file.Os) +
             ", \"arch\": " + JsonQuote(file.Arch) + ", \"version\": " + JsonQuote(file.Version) +
             ", \"sha256\": " + JsonQuote(file.Sha256) + ", \"size\": " + std::to_string(file.Size) +
             ", \"kind\": " + JsonQuote(file.Kind) + "}";
    }
    out += "]}";
  }
  return out + "\n]\n";
}

version::Version IndexFile(const std::string& version, const std::string& os, const std::string& arch,
                           const std::string& kind, uint64_t size, const std::string& sha256) {
  version::Version file;
  file.Version = version;
  file.Os = os;
  file.Arch = arch;
  file.Kind = kind;
  file.Size = size;
  file.Sha256 = sha256;
  const char* extension = os == "windows" ? "zip" : "tar.gz";
  // A source file's name leaves out the system: go1.22.3 gives go1.22.3.src.tar.gz, while an
  // archive for linux and amd64 gives go1.22.3.linux-amd64.tar.gz.
  file.Filename = kind == "source" ? version + ".src.tar.gz" : version + "." + os + "-" + arch + "." + extension;
  return file;
}

}  // namespace kelp::testing
