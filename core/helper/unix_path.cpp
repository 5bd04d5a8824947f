#include "core/helper/unix_path.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "core/helper/ascii.hpp"
#include "core/helper/path.hpp"
#include "core/platform.hpp"

namespace kelp::helper {
namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splits at the first slash of either kind; `found` is false without one.
struct Cut {
  std::string_view before;
  std::string_view after;
  bool found = false;
};

Cut CutPath(std::string_view path) {
  const size_t slash = path.find_first_of("\\/");
  if (slash == std::string_view::npos) return {path, {}, false};
  return {path.substr(0, slash), path.substr(slash + 1), true};
}

bool IsUNCWord(std::string_view word) {
  return word.size() == 3 && std::toupper(static_cast<unsigned char>(word[0])) == 'U' &&
         std::toupper(static_cast<unsigned char>(word[1])) == 'N' &&
         std::toupper(static_cast<unsigned char>(word[2])) == 'C';
}

// The length of the Windows volume name: a drive letter with its colon, the
// \\host\share of a UNC path, or a DOS device path (\\.\C:, \\?\UNC\host\share).
size_t WindowsVolumeLength(std::string_view path) {
  if (path.size() < 2) return 0;
  if (path[1] == ':' && IsLetter(path[0])) return 2;
  if (!IsSlash(path[0]) || !IsSlash(path[1])) return 0;
  const Cut first = CutPath(path.substr(2));
  Cut second = CutPath(first.after);
  if (!second.found) return path.size();
  std::string_view rest = second.after;
  if (first.before == "." || first.before == "?") {
    if (IsUNCWord(second.before)) {
      const Cut host = CutPath(rest);
      const Cut share = CutPath(host.after);
      if (!share.found) return path.size();
      rest = share.after;
    }
  }
  return path.size() - rest.size() - 1;
}

}  // namespace

std::string VolumeName(const std::string& path, bool windows) {
  return windows ? path.substr(0, WindowsVolumeLength(path)) : std::string();
}

std::string ToUnixPathOn(const std::string& path, bool windows) {
  std::string volume = VolumeName(path, windows);
  if (volume.empty()) return path;
  std::string rest = path.substr(volume.size());
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (volume.back() == ':') volume.pop_back();
  // Only the rest has its back slashes turned; the volume is only lowered.
  return JoinPath(JoinPath("/", AsciiLower(volume)), rest);
}

std::string ToUnixPath(const std::string& path) { return ToUnixPathOn(path, platform::kIsWindows); }

}  // namespace kelp::helper
