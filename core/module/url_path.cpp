#include <cctype>

#include "core/helper/path.hpp"
#include "core/module/abi_error.hpp"
#include "core/module/module_parts.hpp"
#include "core/module/url.hpp"

// What the libcurl and the WinHTTP halves of the URL rules share: the
// escaping of a joined path, and the module's C entries.
namespace kelp::net_module {

using errorx::Status;

namespace {

// Bytes that stand for themselves in a path segment; the rest is %XX.
bool IsPathByte(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@': return true;
    default: return false;
  }
}

// The base's path arrives escaped already, so its "%" stays; in the
// segment, a raw name, "%" is a character like any other.
std::string EscapePath(const std::string& text, bool keep_percent) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsPathByte(c) || (keep_percent && c == '%')) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string JoinedPath(const std::string& base_path, const std::string& segment) {
  std::string path = helper::CleanPath(EscapePath(base_path, true) + "/" + EscapePath(segment, false));
  if (!segment.empty() && segment.back() == '/' && path.back() != '/') path += '/';
  return path;
}

int JoinUrl(const char* base, const char* segment, char** joined, char** error) {
  return Guarded(error, [&] {
    auto url = JoinUrlPath(base, segment);
    if (!url.ok()) return Fail(error, url.error().Text());
    *joined = CopyOut(*url);
    return 0;
  });
}

int CheckUrl(const char* text, char** error) {
  return Guarded(error, [&] { return Report(error, CheckProxyUrl(text)); });
}

}  // namespace kelp::net_module
