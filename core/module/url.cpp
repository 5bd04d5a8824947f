#include "core/module/url.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

#include "core/helper/ascii.hpp"
#include "core/helper/path.hpp"
#include "core/helper/redact.hpp"
#include "core/module/abi_error.hpp"

namespace kelp::net_module {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

// Schemes libcurl cannot fetch still parse: a proxy may be socks5://.
constexpr unsigned kLenient = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;

Result<CurlUrl> Parse(const std::string& text, unsigned flags) {
  CurlUrl url(curl_url());
  if (!url) return Plainf("parse %s: out of memory", RedactURL(text).c_str());
  const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags);
  if (rc != CURLUE_OK) return Plainf("parse \"%s\": %s", RedactURL(text).c_str(), curl_url_strerror(rc));
  return url;
}

std::string GetPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return {};
  CurlText owned(text);
  return owned ? std::string(owned.get()) : std::string();
}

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

Result<UrlParts> ParseUrl(const std::string& text) {
  auto url = Parse(text, kLenient);
  if (!url.ok()) return url.error();
  UrlParts parts;
  parts.scheme = AsciiLower(GetPart(url->get(), CURLUPART_SCHEME));
  parts.host = AsciiLower(GetPart(url->get(), CURLUPART_HOST));
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  parts.port = std::strtol(GetPart(url->get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str(), nullptr, 10);
  return parts;
}

Result<std::string> JoinUrlPath(const std::string& base, const std::string& segment) {
  auto url = Parse(base, 0);
  if (!url.ok()) return url.error();
  const std::string joined = EscapePath(GetPart(url->get(), CURLUPART_PATH), true) + "/" + EscapePath(segment, false);
  std::string path = CleanPath(joined);
  if (!segment.empty() && segment.back() == '/' && path.back() != '/') path += '/';
  // Resolved as a reference against the base rather than set as the path
  // part, which would rewrite the escapes in lower case.
  const std::string query = GetPart(url->get(), CURLUPART_QUERY);
  const std::string reference = query.empty() ? path : path + "?" + query;
  if (const CURLUcode rc = curl_url_set(url->get(), CURLUPART_URL, reference.c_str(), 0); rc != CURLUE_OK)
    return Plainf("join \"%s\" with \"%s\": %s", RedactURL(base).c_str(), segment.c_str(), curl_url_strerror(rc));
  return GetPart(url->get(), CURLUPART_URL);
}

Status CheckProxyUrl(const std::string& text) {
  auto url = Parse(text, kLenient);
  if (!url.ok()) return url.error();
  return {};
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
  return Guarded(error, [&] {
    Status status = CheckProxyUrl(text);
    return status.ok() ? 0 : Fail(error, status.error().Text());
  });
}

}  // namespace kelp::net_module
