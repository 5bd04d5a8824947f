/*
 * Applies libcurl's own URL parser, so that a URL is split here just as the transfer will read it.
 * Every entry point goes through Parse, which yields an owned handle or an error with the URL
 * redacted. GetPart then copies single components out of that handle.
 */
#include "core/module/url.hpp"

#include <curl/curl.h>

#include <memory>

#include "core/helper/ascii.hpp"
#include "core/helper/redact.hpp"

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

// Flags decide how strict parsing is: with 0, a text without a scheme or with one libcurl does not
// support is an error.
Result<CurlUrl> Parse(const std::string& text, unsigned flags) {
  CurlUrl url(curl_url());
  if (!url) return Plainf("parse %s: out of memory", helper::RedactURL(text).c_str());
  const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags);
  if (rc != CURLUE_OK) return Plainf("parse \"%s\": %s", helper::RedactURL(text).c_str(), curl_url_strerror(rc));
  return url;
}

// A part the URL lacks comes back as "", the same as an empty one.
std::string GetPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  // On success libcurl allocates the text, and the caller has to release it with curl_free.
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return {};
  CurlText owned(text);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace

Result<UrlParts> ParseUrl(const std::string& text) {
  KELP_TRY_ASSIGN(url, Parse(text, kLenient));
  UrlParts parts;
  parts.scheme = helper::AsciiLower(GetPart(url->get(), CURLUPART_SCHEME));
  parts.host = helper::AsciiLower(GetPart(url->get(), CURLUPART_HOST));
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  // Without a port or a known default the text is empty, which strtol turns into 0.
  parts.port = std::strtol(GetPart(url->get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str(), nullptr, 10);
  return parts;
}

Result<std::string> JoinUrlPath(const std::string& base, const std::string& segment) {
  KELP_TRY_ASSIGN(url, Parse(base, 0));
  const std::string path = JoinedPath(GetPart(url->get(), CURLUPART_PATH), segment);
  // Resolved as a reference against the base rather than set as the path
  // part, which would rewrite the escapes in lower case.
  const std::string query = GetPart(url->get(), CURLUPART_QUERY);
  const std::string reference = query.empty() ? path : path + "?" + query;
  if (const CURLUcode rc = curl_url_set(url->get(), CURLUPART_URL, reference.c_str(), 0); rc != CURLUE_OK)
    return Plainf("join \"%s\" with \"%s\": %s", helper::RedactURL(base).c_str(), segment.c_str(),
                  curl_url_strerror(rc));
  return GetPart(url->get(), CURLUPART_URL);
}

Status CheckProxyUrl(const std::string& text) {
  KELP_TRY_ASSIGN(url, Parse(text, kLenient));
  return {};
}

}  // namespace kelp::net_module
