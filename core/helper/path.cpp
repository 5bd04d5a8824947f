#include "core/helper/path.hpp"

#include <cctype>
#include <vector>

#include "core/platform.hpp"

namespace kelp::helper {

namespace {

// No empty, "." or ".." element and no slash at the end: CleanPath would
// give the same text back. Most paths kelp joins are such.
bool IsClean(const std::string& path) {
  if (path.empty() || path.back() == '/') return path == "/";
  size_t start = path[0] == '/' ? 1 : 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const size_t length = end - start;
    if (length == 0 || (path[start] == '.' && (length == 1 || (length == 2 && path[start + 1] == '.')))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string CleanPath(const std::string& path) {
  if (IsClean(path)) return path;
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b.empty() ? "" : CleanPath(b);
  if (b.empty()) return CleanPath(a);
  return CleanPath(a + "/" + b);
}

std::string JoinPath(const std::string& a, const std::string& b, const std::string& c) {
  return JoinPath(JoinPath(a, b), c);
}

std::string DirName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return CleanPath(path.substr(0, slash));
}

std::string BaseName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.find_last_of('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

bool IsAbsolutePathOn(bool windows, const std::string& path) {
  if (!windows) return !path.empty() && path[0] == '/';
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && slash(path[2]))
    return true;
  return path.size() >= 3 && slash(path[0]) && slash(path[1]) && !slash(path[2]);
}

bool IsAbsolutePath(const std::string& path) { return IsAbsolutePathOn(platform::kIsWindows, path); }

namespace {

bool IsDeviceName(std::string element) {
  // The name before the first dot decides: "con.txt" is the console too.
  element = element.substr(0, element.find('.'));
  while (!element.empty() && element.back() == ' ') element.pop_back();
  for (char& c : element) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (element == "CON" || element == "PRN" || element == "AUX" || element == "NUL") return true;
  return element.size() == 4 && (element.rfind("COM", 0) == 0 || element.rfind("LPT", 0) == 0) && element[3] >= '1' &&
         element[3] <= '9';
}

}  // namespace

std::string WindowsNameProblem(const std::string& path) {
  size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string element = path.substr(start, end - start);
    if (!element.empty() && element != "." && element != "..") {
      if (IsDeviceName(element)) return element + " is a device name";
      if (element.find(':') != std::string::npos) return element + " names an alternate data stream";
      if (element.back() == '.' || element.back() == ' ')
        return "\"" + element + "\" ends in a " + (element.back() == '.' ? "dot" : "space") + ", which Windows drops";
    }
    start = end + 1;
  }
  return "";
}

std::string InternalPath(const std::string& path) {
  if (!platform::kIsWindows) return path;
  std::string out = path;
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

bool IsWithin(const std::string& dir, const std::string& path) {
  if (path == dir) return true;
  if (dir == "/") return !path.empty() && path[0] == '/';
  if (dir == ".") return path != ".." && path.rfind("../", 0) != 0 && (path.empty() || path[0] != '/');
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

}  // namespace kelp::helper
