// Any bytes either fail to read as a release index, with a message, or read
// into files whose every text is present and lies in readable memory. The module's
// own reader and a general JSON parser agree on which bytes are an index and
// on every file they read from it; fed in pieces, the reader gives the files
// and the error of its whole reading; and completion's scan of release names
// finds the names of the releases the reader reads. Built byte at a time,
// the reader and the scan give what their vector forms give, on any bytes. A version that passes as a release name,
// as the catalogue keeps it, is one safe path element and PATH entry.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/helper/release_name.hpp"
#include "core/module/module_parts.hpp"
#include "core/version/release_names.hpp"
#include "ordo/ordo.hpp"
#include "tests/fuzz/index_oracle.hpp"
#include "tests/fuzz/scalar_readers.hpp"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// strlen makes AddressSanitizer see a message that is not terminated in
// memory.
void CheckText(const char* text) { Check(text != nullptr && std::strlen(text) < (size_t{1} << 30)); }

void CheckName(const kelp_index_text& version) {
  const std::string_view name(version.data, version.size);
  if (!kelp::helper::IsReleaseName(name)) return;
  Check(name.size() <= 64 && name[0] != '.');
  Check(name.find_first_of("/\\:; \t\n\"'$`*?") == std::string_view::npos);
}

struct Reading {
  bool failed = false;
  std::vector<std::string> files;
  std::vector<std::string> releases;              // the valid release names of the files
  std::vector<std::vector<std::string>> systems;  // each file's os, arch and kind
};
// One line per file, every field in it, so that two readings compare whole.
void Record(void* context, const kelp_index_file* file) {
  Check(context != nullptr && file != nullptr);
  auto* reading = static_cast<Reading*>(context);
  std::string line;
  // Appending reads every byte, so AddressSanitizer sees a text that runs
  // past its memory.
  for (const kelp_index_text& text :
       {file->release, file->filename, file->os, file->arch, file->version, file->sha256, file->kind}) {
    Check(text.data != nullptr);
    line.append(text.data, text.size);
    line += '\x1f';
  }
  CheckName(file->version);
  line += std::to_string(file->stable) + '\x1f' + std::to_string(file->size);
  reading->files.push_back(line);
  auto text = [](const kelp_index_text& t) { return std::string(t.data, t.size); };
  reading->systems.push_back({text(file->os), text(file->arch), text(file->kind)});
  const std::string_view release(file->release.data, file->release.size);
  if (kelp::helper::IsReleaseName(release)) reading->releases.emplace_back(release);
}

using Reader = int (*)(const char*, size_t, void*, void (*)(void*, const kelp_index_file*), char**);

Reading ReadWith(Reader reader, const std::vector<char>& json, size_t size, std::string* message = nullptr) {
  Reading reading;
  char* error = nullptr;
  reading.failed = reader(json.data(), size, &reading, Record, &error) != 0;
  if (reading.failed)
    CheckText(error);
  else
    Check(error == nullptr);
  if (message != nullptr && error != nullptr) *message = error;
  std::free(error);
  return reading;
}

// The bytes fed to a stream in pieces of `piece` bytes (the first one
// `first`), reading on at every one: the files and the error must be those
// of the whole reading.
void CheckInPieces(const std::vector<char>& json, size_t size, size_t first, size_t piece, const Reading& whole,
                   const std::string& message) {
  Reading reading;
  kelp::net_module::IndexStream stream(&reading, Record, 1);
  char* error = nullptr;
  for (size_t from = 0, next = first; from < size; from = next, next = from + piece)
    Check(stream.Feed(json.data() + from, std::min(next, size) - from, &error) == 0);
  reading.failed = stream.Finish(&error) != 0;
  Check(reading.failed == whole.failed && reading.files == whole.files);
  Check(!reading.failed || message == error);
  std::free(error);
}

// Read for the os, arch and kind of one of the files read (an empty one
// takes any), only the files with those go out, and the reading fails as
// the whole one does.
void CheckWanted(const std::vector<char>& json, size_t size, const Reading& whole, const std::string& message) {
  std::vector<std::string> want = {"linux", "amd64", "archive"};
  if (!whole.systems.empty()) want = whole.systems[whole.systems.size() / 2];
  auto text = [](const std::string& s) { return kelp_index_text{s.data(), s.size()}; };
  const kelp_index_wanted wanted = {text(want[0]), text(want[1]), text(want[2])};
  Reading reading;
  char* error = nullptr;
  reading.failed = kelp::net_module::ParseIndex(json.data(), size, wanted, &reading, Record, &error) != 0;
  Check(reading.failed == whole.failed && (!reading.failed || message == error));
  std::free(error);
  std::vector<std::string> expected;
  for (size_t i = 0; i < whole.files.size(); ++i) {
    const std::vector<std::string>& has = whole.systems[i];
    bool takes = true;
    for (size_t field = 0; field < 3; ++field) takes = takes && (want[field].empty() || has[field] == want[field]);
    if (takes) expected.push_back(whole.files[i]);
  }
  Check(reading.files == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the padding the reader may read, zero as the download leaves it:
  // a reader that looks further is caught.
  std::vector<char> json(size + KELP_NET_JSON_PADDING, '\0');
  if (size > 0) std::memcpy(json.data(), data, size);
  std::string message;
  const Reading ours = ReadWith(kelp::net_module::ParseIndex, json, size, &message);
  // Cut where the input's first bytes say, and into small pieces.
  const size_t cut = size < 2 ? 0 : (static_cast<size_t>(data[0]) << 8 | data[1]) % size;
  CheckInPieces(json, size, cut, size, ours, message);
  if (size > 0) CheckInPieces(json, size, 1 + size % 7, 1 + data[size / 2] % 61, ours, message);
  CheckWanted(json, size, ours, message);
  std::string scalar_message;
  const Reading scalar = ReadWith(kelp::fuzz::ScalarParseIndex, json, size, &scalar_message);
  Check(scalar.failed == ours.failed && scalar.files == ours.files && scalar_message == message);
  const std::string_view text(json.data(), size);
  Check(kelp::fuzz::ScalarReleaseNamesIn(text) == kelp::version::ReleaseNamesIn(text));
  const Reading oracle = ReadWith(kelp::fuzz::OracleParseIndex, json, size);
  Check(ours.failed == oracle.failed);
  // A failed reading may have handed out the releases before the fault.
  if (ours.failed) return 0;
  Check(ours.files == oracle.files);
  std::vector<std::string> releases = ours.releases;
  std::sort(releases.begin(), releases.end(), [](const std::string& a, const std::string& b) {
    const int order = ordo::Compare(a, b);
    return order != 0 ? order > 0 : a < b;
  });
  releases.erase(std::unique(releases.begin(), releases.end()), releases.end());
  Check(kelp::version::ReleaseNamesIn(text) == releases);
  return 0;
}
