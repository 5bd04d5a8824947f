// The URL rules of core/module/url.hpp without libcurl, which kelp.exe does
// not carry: WinHTTP fetches only http and https, so a small parser of the
// generic syntax is enough. Errors read as libcurl's do on Linux.
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "core/helper/ascii.hpp"
#include "core/helper/redact.hpp"
#include "core/module/url.hpp"

namespace kelp::net_module {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

// The pieces of one URL as Parse cuts them. They keep their written form, apart from the scheme,
// so that JoinUrlPath can put them together again.
struct Url {
  std::string scheme;  // lower case
  // Everything before the last "@" of the authority, without the "@".
  std::string userinfo;
  std::string host;  // as written, brackets of an IPv6 address included
  std::string port;  // as written, "" when absent
  std::string path;  // "/" at least
  // Without its "?", so an absent query and an empty one look the same.
  std::string query;
};

constexpr std::string_view kBadPort = "Port number was not a decimal number between 0 and 65535";

bool IsSchemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// Bytes libcurl refuses in a host name.
bool IsBadHostChar(char c) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
  // refused as if they were control characters.
  return static_cast<unsigned char>(c) <= ' ' ||
         std::string_view(" /\\:#?!@{}[]$'\"^`*<>=;,+&()%").find(c) != std::string_view::npos;
}

long DefaultPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  // A prefix test, so socks5 and socks5h get the same port.
  if (scheme.rfind("socks", 0) == 0) return 1080;
  return 0;
}

// The scheme, or "" when text has none (then *rest is text).
std::string TakeScheme(std::string_view text, std::string_view* rest) {
  const size_t colon = text.find("://");
  *rest = text;
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return {};
  for (size_t i = 0; i < colon; ++i)
    if (!IsSchemeChar(text[i])) return {};
  *rest = text.substr(colon + 3);
  return helper::AsciiLower(text.substr(0, colon));
}

// Returns the error text, or an empty view when the host is acceptable. The views point at string
// literals, so they may outlive the call.
std::string_view CheckHost(std::string_view host) {
  if (host.empty()) return "No host part in the URL";
  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 3) return "Bad IPv6 address";
    for (const char c : host.substr(1, host.size() - 2))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return "Bad IPv6 address";
    return {};
  }
  for (const char c : host)
    if (IsBadHostChar(c)) return "Bad hostname";
  return {};
}

std::string_view CheckPort(std::string_view port) {
  if (port.empty()) return {};
  // Limits the length before atol converts the digits, so the number cannot overflow; "65536" gets
  // past this line and fails the range check below.
  if (port.size() > 5) return kBadPort;
  for (const char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return kBadPort;
  return std::atol(std::string(port).c_str()) > 65535 ? kBadPort : std::string_view();
}

// Splits authority into user, host and port; the error text, or "".
std::string_view SplitAuthority(std::string_view authority, Url& url) {
  // The last "@" separates the user part, so "u:p@q@h:80" gives the user "u:p@q", the host "h" and
  // the port "80".
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    url.userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
  }
  size_t host_end = authority.size();
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return "Bad IPv6 address";
    // The colons inside the brackets belong to the address; only one directly after "]" starts a
    // port.
    host_end = close + 1;
    if (host_end < authority.size() && authority[host_end] != ':') return "Bad IPv6 address";
  } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host_end = colon;
  }
  url.host = authority.substr(0, host_end);
  if (host_end < authority.size()) url.port = authority.substr(host_end + 1);
  if (const std::string_view bad = CheckHost(url.host); !bad.empty()) return bad;
  return CheckPort(url.port);
}

// guess: a text without a scheme is taken as http, as libcurl guesses.
Result<Url> Parse(const std::string& text, bool guess) {
  // A view into text, as are the pieces cut from it; Url holds strings, so what is returned does
  // not depend on text.
  std::string_view rest;
  Url url;
  url.scheme = TakeScheme(text, &rest);
  if (url.scheme.empty()) {
    if (!guess || text.empty()) return Plainf("parse \"%s\": Bad scheme", helper::RedactURL(text).c_str());
    url.scheme = "http";
  }
  // The fragment goes first, so that a "/" or "?" inside it cannot be taken for the start of the
  // path or query.
  const size_t fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  const size_t authority_end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, authority_end);
  if (const std::string_view bad = SplitAuthority(authority, url); !bad.empty())
    return Plainf("parse \"%s\": %.*s", helper::RedactURL(text).c_str(), static_cast<int>(bad.size()), bad.data());
  // The test for npos is needed because substr throws when it starts past the end.
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  const size_t question = rest.find('?');
  url.path = rest.substr(0, question);
  if (question != std::string_view::npos) url.query = rest.substr(question + 1);
  if (url.path.empty()) url.path = "/";
  return url;
}

}  // namespace

Result<UrlParts> ParseUrl(const std::string& text) {
  KELP_TRY_ASSIGN(url, Parse(text, true));
  UrlParts parts;
  parts.scheme = url->scheme;
  parts.host = helper::AsciiLower(url->host);
  // CheckHost has already made sure that an opening bracket has its closing one.
  if (parts.host.size() >= 2 && parts.host.front() == '[') parts.host = parts.host.substr(1, parts.host.size() - 2);
  // "host:" with nothing after the colon gets the default port too.
  parts.port = url->port.empty() ? DefaultPort(url->scheme) : std::atol(url->port.c_str());
  return parts;
}

Result<std::string> JoinUrlPath(const std::string& base, const std::string& segment) {
  KELP_TRY_ASSIGN(url, Parse(base, false));
  // Parse accepts any well-formed scheme, since a proxy may have another one, so the limit to http
  // and https is set here.
  if (url->scheme != "http" && url->scheme != "https")
    return Plainf("parse \"%s\": Unsupported URL scheme", helper::RedactURL(base).c_str());
  std::string joined = url->scheme + "://";
  if (!url->userinfo.empty()) joined += url->userinfo + "@";
  joined += url->host;
  if (!url->port.empty()) joined += ":" + url->port;
  joined += JoinedPath(url->path, segment);
  if (!url->query.empty()) joined += "?" + url->query;
  return joined;
}

Status CheckProxyUrl(const std::string& text) {
  KELP_TRY_ASSIGN(url, Parse(text, true));
  return {};
}

}  // namespace kelp::net_module
