/*
 * Asks module proxies for small text answers and decides when a failure moves on to the next
 * proxy. AskProxies walks the configured entries in order, builds each URL with UnderProxy and
 * reads it with GetText, which gathers the body in memory under a byte limit. The fallback tests
 * the kNotFound code that GetText sets for 404 and 410, so the two must agree on it.
 */
#include "core/goproxy/proxy_fetch.hpp"

#include "core/helper/redact.hpp"

namespace kelp::goproxy {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

constexpr long kHttpOk = 200;
constexpr long kHttpNotFound = 404;
constexpr long kHttpGone = 410;

}  // namespace

std::string UnderProxy(const std::string& proxy, const std::string& path) {
  std::string base = proxy;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + path;
}

Result<std::string> GetText(const net::HttpClient& client, const std::string& url, size_t limit) {
  std::string body;
  net::HttpResponse answer;
  net::HttpSink sink;
  sink.on_response = [&](const net::HttpResponse& response) -> Status {
    answer = response;
    // Refuses on the declared length alone, before any of the body is kept; an answer that
    // declares none or too little is caught by the running count in on_body.
    if (response.status == kHttpOk && response.content_length > static_cast<int64_t>(limit))
      return Plainf("%s: the answer is larger than %zu bytes", helper::RedactURL(url).c_str(), limit);
    return {};
  };
  sink.on_body = [&](const char* data, size_t size) -> Status {
    // The body of an error answer is dropped, so a long 404 page stays a 404 and does not become a
    // size error.
    if (answer.status != kHttpOk) return {};
    if (body.size() + size > limit)
      return Plainf("%s: the answer is larger than %zu bytes", helper::RedactURL(url).c_str(), limit);
    body.append(data, size);
    return {};
  };
  KELP_TRY(client.Get(url, sink));
  if (answer.status == kHttpNotFound || answer.status == kHttpGone)
    return Plainf("%s: %s", helper::RedactURL(url).c_str(), answer.status_text.c_str())
        .SetCode(errorx::Code::kNotFound);
  if (answer.status != kHttpOk) return Plainf("%s: %s", helper::RedactURL(url).c_str(), answer.status_text.c_str());
  return body;
}

Result<ProxyAnswer> AskProxies(const config::GoProxySetting& setting, const net::HttpClient& client,
                               const std::string& path, size_t limit,
                               const std::function<bool(const std::string& body)>& accept) {
  std::optional<errorx::Error> last;
  for (const config::GoProxyEntry& proxy : setting.proxies) {
    const std::string url = UnderProxy(proxy.url, path);
    auto body = GetText(client, url, limit);
    if (body.ok() && (!accept || accept(*body))) return ProxyAnswer{std::move(*body), proxy.url};
    // Here accept refused the body. That counts as not found, so the next proxy is asked whatever
    // on_any_error says.
    if (body.ok()) {
      last = Plainf("%s: not listed", helper::RedactURL(url).c_str()).SetCode(errorx::Code::kNotFound);
      continue;
    }
    last = body.error();
    if (!body.error().Is(errorx::Code::kNotFound) && !proxy.on_any_error) return body.error();
  }
  if (setting.off) return Plainf("goproxy is off: no module proxy may be asked for %s", path.c_str());
  if (!last) return Plainf("no module proxy to ask for %s", path.c_str());
  return *last;
}

}  // namespace kelp::goproxy
