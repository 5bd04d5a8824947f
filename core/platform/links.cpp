#include "core/platform/links.hpp"

#include <cctype>

#include "core/platform/paths.hpp"

namespace kelp::platform {
namespace {

std::string JoinNative(bool windows, const std::string& a, const std::string& b) {
  const char separator = windows ? '\\' : '/';
  if (a.empty()) return b;
  if (a.back() == separator || (windows && a.back() == '/')) return a + b;
  return a + separator + b;
}

// A text in single quotes for sh: a quote closes, is escaped, and reopens.
std::string ShQuote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::vector<LinkPlan> CurrentLinkPlans(bool windows, const std::string& root, const std::string& store,
                                       const std::string& release) {
  const LinkPlan relative{LinkKind::kSymlink, JoinNative(windows, store, release)};
  if (!windows) return {relative};
  return {{LinkKind::kJunction, JoinNative(true, JoinNative(true, root, store), release)}, relative};
}

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::vector<std::string> ProgramNames(bool windows, const std::string& name, const char* pathext) {
  if (!windows) return {name};
  const std::string list = pathext != nullptr && *pathext != '\0' ? pathext : ".COM;.EXE;.BAT;.CMD";
  std::vector<std::string> extensions;
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    // Skips empty entries, as in .EXE;;.BAT, so that a name without a dot, whose extension is
    // empty, matches none.
    if (end > start) extensions.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  const size_t dot = name.find_last_of('.');
  // go1.22.3 yields .3, which the default list lacks, so it still gets each extension appended;
  // go.exe is returned alone.
  const std::string extension = dot == std::string::npos ? "" : Upper(name.substr(dot));
  for (const std::string& known : extensions)
    if (Upper(known) == extension) return {name};
  std::vector<std::string> names;
  for (const std::string& known : extensions) names.push_back(name + known);
  return names;
}

bool SetsVariable(bool windows, const std::string& entry, const std::string& variable) {
  // Checking the size first keeps the index in range; PATH= with an empty value still passes,
  // while PATHEXT=x fails for PATH at the E.
  if (entry.size() <= variable.size() || entry[variable.size()] != '=') return false;
  const std::string name = entry.substr(0, variable.size());
  return windows ? Upper(name) == Upper(variable) : name == variable;
}

std::string LauncherName(bool windows, const std::string& release) { return windows ? release + ".cmd" : release; }

std::string LauncherText(bool windows, const std::string& goroot) {
  if (windows) {
    // cmd expands %...% even inside quotes; a literal percent sign is
    // doubled. A cmd started with /v:on would read ! as well: the launcher
    // turns that off for itself, so any root works. Inside quotes & ^ ( )
    // and spaces are text; no path holds a ". The program's path is written
    // out rather than taken from %GOROOT%, whose value some cmd (Wine's)
    // scans for variables again. Windows is handed back slashes.
    std::string escaped;
    for (const char c : ShownPathOn(true, goroot)) escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return "@setlocal DisableDelayedExpansion\r\n@set \"GOROOT=" + escaped + "\"\r\n@\"" + escaped +
           "\\bin\\go.exe\" %*\r\n";
  }
  return "#!/bin/sh\nexport GOROOT=" + ShQuote(goroot) + "; exec \"$GOROOT/bin/go\" \"$@\"\n";
}

}  // namespace kelp::platform
