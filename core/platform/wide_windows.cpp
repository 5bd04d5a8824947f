#include "core/platform/wide_windows.hpp"

#include <cctype>
#include <vector>

namespace kelp::platform {

// The first call, without an output buffer, only measures; the second fills a string of that
// length. Empty text returns early because the system call treats a size of 0 as an error.
std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

// Measures, then fills, as Widen does. The size is passed explicitly, so text needs no closing NUL
// and none is counted.
std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

namespace {

// "/"-separated path elements with "." and ".." resolved, never above the
// start: what the \\?\ form needs, since the system no longer cleans it.
std::string CleanRooted(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= allows a last, empty part when path ends in "/"; it is dropped like other empty parts.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      // "/a/./b/../c" gives "/a/c"; a ".." with nothing before it is dropped.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// "C:/x", "C:\x", "\\server\share\x" and "//server/share/x".
bool IsDrivePath(std::string_view path) {
  // The separator is required: "C:x" is relative to the drive's current directory and must not be
  // taken for a full path.
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '/' || path[2] == '\\');
}

bool IsUncPath(std::string_view path) {
  return path.size() >= 3 && (path[0] == '/' || path[0] == '\\') && (path[1] == '/' || path[1] == '\\') &&
         path[2] != '?' && path[2] != '.';
}

}  // namespace

std::wstring WidePath(std::string_view path) {
  // Already in the final form, where changing anything could name another file.
  if (path.rfind("\\\\?\\", 0) == 0) return Widen(path);
  std::string slashed(path);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  if (IsDrivePath(path)) {
    // The drive is kept out of the cleaning so that ".." cannot remove it: "C:/a/../b" becomes
    // "\\?\C:\b".
    std::wstring wide = L"\\\\?\\" + Widen(slashed.substr(0, 2) + CleanRooted(slashed.substr(2)));
    for (wchar_t& c : wide)
      if (c == L'/') c = L'\\';
    return wide;
  }
  if (IsUncPath(path)) {
    // One leading slash goes before the cleaning and the other after it: "//server/share/x"
    // becomes "\\?\UNC\server\share\x".
    std::wstring wide = L"\\\\?\\UNC\\" + Widen(CleanRooted(slashed.substr(1)).substr(1));
    for (wchar_t& c : wide)
      if (c == L'/') c = L'\\';
    return wide;
  }
  std::wstring wide = Widen(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

std::string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer, hence the cast of &buffer;
  // LocalFree releases it. IGNORE_INSERTS leaves placeholders such as %1 alone, as there are no
  // arguments for them.
  const DWORD length = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? Narrow(std::wstring_view(buffer, length)) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  // System texts tend to end in a full stop and a line break, which would break up a longer
  // message.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

}  // namespace kelp::platform
