#include "core/config/setting_check.hpp"

#include "core/config/goproxy_setting.hpp"

#include "core/helper/path.hpp"
#include "core/helper/redact.hpp"

#include "core/helper/ascii.hpp"
#include "core/platform.hpp"
#include "core/platform/links.hpp"

namespace kelp::config {

namespace {

// True for empty text, so a URL without a port passes.
bool IsDigits(const std::string& text) {
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool HasBlankOrControl(const std::string& text) {
  // Where char is signed, UTF-8 bytes are negative and would count as blanks without the cast.
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return true;
  return false;
}

// host[:port] or [v6]:port, behind any user information.
std::string AuthorityProblem(const std::string& authority) {
  // The last @ ends the user information, so a colon in `user:pw@host` is not taken for the
  // port's.
  const size_t at = authority.rfind('@');
  const std::string host_port = at == std::string::npos ? authority : authority.substr(at + 1);
  std::string host = host_port;
  std::string port;
  if (!host_port.empty() && host_port[0] == '[') {
    // An IPv6 address has colons of its own, so the port is sought after the bracket: `[::1]:80`
    // gives host `[::1]` and port 80.
    const size_t close = host_port.find(']');
    if (close == std::string::npos) return "has an unclosed [ in its host";
    host = host_port.substr(0, close + 1);
    const std::string rest = host_port.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return "has text after its host";
    port = rest.empty() ? "" : rest.substr(1);
  } else if (const size_t colon = host_port.rfind(':'); colon != std::string::npos) {
    host = host_port.substr(0, colon);
    port = host_port.substr(colon + 1);
  }
  if (host.empty() || host == "[]") return "has no host";
  if (!IsDigits(port) || port.size() > 5) return "has a port that is no number";
  return "";
}

// The value as a message may show it: control characters (a line feed, an
// ESC that would drive the terminal) as \xNN, and, for a text that may be a
// URL, its password masked.
std::string Quoted(const std::string& value, bool may_be_url = true) {
  std::string shown;
  for (const char c : may_be_url ? helper::RedactURL(value) : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < ' ' || byte == 0x7f)
      shown += errorx::Sprintf("\\x%02x", byte);
    else
      shown += c;
  }
  return "\"" + shown + "\"";
}

}  // namespace

std::string URLProblem(const std::string& value) {
  const size_t mark = value.find("://");
  const std::string scheme = mark == std::string::npos ? "" : helper::AsciiLower(value.substr(0, mark));
  if (scheme != "http" && scheme != "https") return Quoted(value) + " is not an http or https URL";
  if (HasBlankOrControl(value)) return Quoted(value) + " holds a blank or a control character";
  const size_t start = mark + 3;
  const size_t end = value.find_first_of("/?#", start);
  const std::string problem = AuthorityProblem(value.substr(start, end == std::string::npos ? end : end - start));
  return problem.empty() ? "" : Quoted(value) + " " + problem;
}

std::string InstallProblem(const std::string& value) {
  if (value.find(platform::PathListSeparator(platform::kIsWindows)) != std::string::npos)
    return Quoted(value, false) + " holds the PATH list separator, which would cut kelp's PATH entries";
  if (helper::IsAbsolutePath(value)) {
    const std::string problem = platform::kIsWindows ? helper::WindowsNameProblem(value) : "";
    return problem.empty() ? "" : Quoted(value, false) + " cannot be a Windows path: " + problem;
  }
  if (!value.empty() && value[0] == '~')
    return Quoted(value, false) + " is not an absolute path: kelp does not expand ~";
  return Quoted(value, false) + " is not an absolute path";
}

std::string ControlProblem(const std::string& value) {
  for (const char c : value)
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') return Quoted(value) + " holds a control character";
  return "";
}

std::string SettingProblem(const std::string& key, const std::string& value) {
  if (std::string problem = ControlProblem(value); !problem.empty()) return problem;
  if (key == "listapi" || key == "mirror" || key == "proxy") return URLProblem(value);
  if (key == "install") return InstallProblem(value);
  if (key == "goproxy" && !value.empty()) {
    auto setting = ParseGoProxy(value);
    return setting.ok() ? "" : setting.error().Text();
  }
  if (key == "gosumdb") {
    auto setting = ParseGoSumDb(value);
    return setting.ok() ? "" : setting.error().Text();
  }
  return "";
}

}  // namespace kelp::config
