#include "core/platform/links.hpp"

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

LinkPlan CurrentLinkPlan(bool windows, bool symlinks_allowed, const std::string& root, const std::string& release) {
  if (windows && !symlinks_allowed)
    return {LinkKind::kJunction, JoinNative(true, JoinNative(true, root, "store"), release)};
  return {LinkKind::kSymlink, JoinNative(windows, "store", release)};
}

std::string LauncherName(bool windows, const std::string& release) { return windows ? release + ".cmd" : release; }

std::string LauncherText(bool windows, const std::string& goroot) {
  if (windows) {
    // cmd expands %...% even inside quotes; a literal percent sign is doubled.
    std::string escaped;
    for (const char c : goroot) escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return "@set \"GOROOT=" + escaped + "\"\r\n@\"%GOROOT%\\bin\\go.exe\" %*\r\n";
  }
  return "#!/bin/sh\nexport GOROOT=" + ShQuote(goroot) + "; exec \"$GOROOT/bin/go\" \"$@\"\n";
}

}  // namespace kelp::platform
