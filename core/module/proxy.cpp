#include "core/module/proxy.hpp"

#include <cstdlib>
#include <cstring>

#include "core/helper/ascii.hpp"
#include "core/module/url.hpp"
#include "core/platform/address.hpp"

namespace kelp::net_module {

namespace {

// The first of the two variables that is set and not empty. The proxy URL
// goes to the transfer and into its error messages, so a control character
// (a line feed that would forge a header line, an ESC for the terminal)
// is refused here, where the value enters.
errorx::Result<std::string> Getenv(const EnvLookup& env, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = env(name);
    if (value == nullptr || *value == '\0') continue;
    for (const char* at = value; *at != '\0'; ++at)
      if (static_cast<unsigned char>(*at) < ' ' || *at == '\x7f')
        return errorx::Plainf("invalid %s: it holds a control character (\\x%02x)", name,
                              static_cast<unsigned char>(*at));
    return std::string(value);
  }
  return std::string();
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  const auto address = platform::ParseIpAddress(host);
  if (!address) return false;
  const auto& bytes = address->bytes;
  if (!address->v6) return bytes[0] == 127;
  static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(bytes.data(), kLoopback, 16) == 0) return true;
  return std::memcmp(bytes.data(), kMappedPrefix, 12) == 0 && bytes[12] == 127;
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Splits "host:port", "[v6]:port", "[v6]" or a bare IPv6 address; port 0
// stands for any.
void SplitHostPort(const std::string& entry, std::string& host, long& port) {
  port = 0;
  host = entry;
  if (!entry.empty() && entry.front() == '[') {
    const size_t close = entry.find(']');
    if (close == std::string::npos) return;
    host = entry.substr(1, close - 1);
    if (close + 1 < entry.size() && entry[close + 1] == ':') port = std::atol(entry.c_str() + close + 2);
    return;
  }
  // Just one colon introduces a port. With two or more, as in "::1", the entry is a bare IPv6
  // address and stays whole with port 0.
  const size_t colon = entry.find(':');
  if (colon == std::string::npos || entry.find(':', colon + 1) != std::string::npos) return;
  host = entry.substr(0, colon);
  port = std::atol(entry.c_str() + colon + 1);
}

bool EntryMatches(const std::string& entry, const UrlParts& url) {
  std::string host;
  long port = 0;
  SplitHostPort(entry, host, port);
  if (host.empty() || (port != 0 && port != url.port)) return false;
  // "*.example.com" becomes ".example.com", so both spellings take the subdomain-only branch.
  if (host.rfind("*.", 0) == 0) host.erase(0, 1);
  const bool ends_with =
      url.host.size() > host.size() && url.host.compare(url.host.size() - host.size(), host.size(), host) == 0;
  if (host.front() == '.') return ends_with;
  // The dot before the suffix is required: for "example.com", "a.example.com" matches (index 13 -
  // 11 - 1 = 1 is the dot) but "notexample.com" does not.
  return url.host == host || (ends_with && url.host[url.host.size() - host.size() - 1] == '.');
}

bool Excluded(const std::string& no_proxy, const UrlParts& url) {
  size_t start = 0;
  while (start <= no_proxy.size()) {
    size_t end = no_proxy.find(',', start);
    if (end == std::string::npos) end = no_proxy.size();
    const std::string entry = helper::AsciiLower(Trim(no_proxy.substr(start, end - start)));
    if (entry == "*" || (!entry.empty() && EntryMatches(entry, url))) return true;
    // After the last entry this is size + 1, which ends the loop.
    start = end + 1;
  }
  return false;
}

}  // namespace

errorx::Result<std::string> ChooseProxy(const std::string& url, const std::string& configured, const EnvLookup& env) {
  if (!configured.empty()) return configured;
  auto parts = ParseUrl(url);
  // A URL that does not parse fails in the transfer, which names it.
  if (!parts.ok()) return std::string();
  if (parts->scheme != "http" && parts->scheme != "https") return std::string();
  KELP_TRY_ASSIGN(proxy, parts->scheme == "https" ? Getenv(env, "HTTPS_PROXY", "https_proxy")
                                                  : Getenv(env, "HTTP_PROXY", "http_proxy"));
  if (proxy->empty() || IsLoopback(parts->host)) return std::string();
  KELP_TRY_ASSIGN(no_proxy, Getenv(env, "NO_PROXY", "no_proxy"));
  if (Excluded(*no_proxy, *parts)) return std::string();
  return *proxy;
}

}  // namespace kelp::net_module
