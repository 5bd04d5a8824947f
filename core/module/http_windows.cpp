// HTTP(S) through WinHTTP: the system's TLS, its certificate store (a CA that
// IT installed is trusted with no setting of ours) and its proxy settings.
// The `proxy` setting and HTTPS_PROXY / HTTP_PROXY / NO_PROXY keep their
// meaning from the Linux build and win over the system's settings.
// Redirects are followed here, not by WinHTTP, so that the https-only rule
// and the redirect limit give the same errors as on Linux.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/helper/ascii.hpp"
#include "core/helper/redact.hpp"
#include "core/module/abi_error.hpp"
#include "core/module/gzip_body.hpp"
#include "core/module/module_parts.hpp"
#include "core/module/proxy.hpp"
#include "core/module/status_text.hpp"
#include "core/module/url.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/winhttp_windows.hpp"
#include "pkg/errorx/error.hpp"

namespace kelp::net_module {

namespace {

namespace winhttp = platform::winhttp;
using errorx::Code;

constexpr int kMaxRedirects = 10;
constexpr size_t kReadSize = 100 * 1024;
constexpr size_t kMaxHeadBytes = 64 * 1024;

// Where the request goes: a proxy URL from kelp's own rule, the system's
// settings, or straight to the server.
struct Route {
  std::string proxy;  // a URL, with credentials, or "" for none
  winhttp::SystemProxy system;
};

bool HasEnvProxy(const std::string& scheme) {
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"}) {
    const bool for_scheme = (scheme == "https") == (name[4] == 'S' || name[4] == 's');
    const char* value = platform::GetEnv(name);
    if (for_scheme && value != nullptr && *value != '\0') return true;
  }
  return false;
}

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// kelp's rule first: the setting, then the environment (NO_PROXY and
// loopback hosts go direct); only when both are silent the system decides.
errorx::Result<Route> ChooseRoute(const kelp_http_request& request) {
  Route route;
  KELP_TRY_ASSIGN(proxy, ChooseProxy(request.url, request.proxy, platform::GetEnv));
  route.proxy = *proxy;
  if (!route.proxy.empty() || *request.proxy != '\0') return route;
  auto parts = ParseUrl(request.url);
  if (!parts.ok() || HasEnvProxy(parts->scheme) || IsLoopbackHost(parts->host)) return route;
  route.system = winhttp::SystemProxyFor(request.url);
  return route;
}

// A proxy URL as WinHTTP names a proxy ("host:port") and the
// credentials it carries, unescaped.
struct ProxyName {
  std::string server;
  std::string user;
  std::string password;
};

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

ProxyName NameProxy(const std::string& proxy) {
  ProxyName name;
  std::string rest = proxy;
  std::string scheme = "http";
  if (const size_t sep = rest.find("://"); sep != std::string::npos) {
    scheme = helper::AsciiLower(rest.substr(0, sep));
    rest = rest.substr(sep + 3);
  }
  rest = rest.substr(0, rest.find('/'));
  if (const size_t at = rest.rfind('@'); at != std::string::npos) {
    const std::string userinfo = rest.substr(0, at);
    const size_t colon = userinfo.find(':');
    name.user = Unescape(userinfo.substr(0, colon));
    if (colon != std::string::npos) name.password = Unescape(userinfo.substr(colon + 1));
    rest = rest.substr(at + 1);
  }
  // WinHTTP's named proxy speaks plain HTTP to the proxy; the host and port
  // alone name it, a form Wine reads too (it takes "http" of
  // "http://host:port" for the host).
  name.server = scheme == "http" ? rest : scheme + "://" + rest;
  return name;
}

// Ends the blocking calls of a transfer from another thread, where the
// caller's cancel check fires or the whole exchange runs out of time:
// aborting the request makes its pending call fail.
class Watchdog {
 public:
  Watchdog(const kelp_http_request& request) : cancelled_(request.cancelled) {
    if (request.timeout_ms > 0) deadline_ = Clock::now() + std::chrono::milliseconds(request.timeout_ms);
    if (cancelled_ != nullptr || request.timeout_ms > 0) thread_ = std::thread([this] { Watch(); });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // The request now in flight, or null between requests.
  void Guard(winhttp::Request* request) {
    std::lock_guard<std::mutex> lock(mutex_);
    request_ = request;
    if (fired_ != Fired::kNo) Abort();
  }
  bool Cancelled() const { return fired_ == Fired::kCancelled; }
  bool TimedOut() const { return fired_ == Fired::kTimedOut; }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Fired { kNo, kCancelled, kTimedOut };

  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      wake_.wait_for(lock, std::chrono::milliseconds(200));
      if (done_) return;
      if (cancelled_ != nullptr && cancelled_() != 0) {
        fired_ = Fired::kCancelled;
      } else if (deadline_ != Clock::time_point() && Clock::now() >= deadline_) {
        fired_ = Fired::kTimedOut;
      } else {
        continue;
      }
      Abort();
      return;
    }
  }

  // Called with the mutex held.
  void Abort() {
    if (request_ != nullptr) request_->Abort();
  }

  int (*cancelled_)(void);
  Clock::time_point deadline_;
  std::mutex mutex_;
  std::condition_variable wake_;
  winhttp::Request* request_ = nullptr;
  std::atomic<Fired> fired_{Fired::kNo};
  bool done_ = false;
  std::thread thread_;
};

// The state of one GET across its redirects.
struct Exchange {
  const kelp_http_request& request;
  const kelp_http_sink& sink;
  std::string url;  // of the request now being made
  Route route;
  ProxyName proxy;
  Watchdog watchdog;
  std::string error;
  int code = 0;  // what Get returns

  Exchange(const kelp_http_request& r, const kelp_http_sink& s) : request(r), sink(s), url(r.url), watchdog(r) {}
};

std::string ThroughProxy(const Exchange& exchange) {
  if (!exchange.route.proxy.empty()) return " (through proxy " + helper::RedactURL(exchange.route.proxy) + ")";
  if (!exchange.route.system.proxy.empty()) return " (through the system's proxy " + exchange.route.system.proxy + ")";
  return {};
}

int Failure(Exchange& exchange, int code, const std::string& text) {
  exchange.error = helper::RedactText(text);
  return code;
}

int SystemFailure(Exchange& exchange, const errorx::Error& failure) {
  const std::string url = helper::RedactURL(exchange.request.url);
  if (exchange.watchdog.Cancelled()) return Failure(exchange, 1, "fetch " + url + ": interrupted");
  if (exchange.watchdog.TimedOut())
    return Failure(
        exchange, 3,
        errorx::Sprintf("fetch %s: timed out after %ld milliseconds", url.c_str(), exchange.request.timeout_ms));
  if (failure.Is(Code::kTimedOut) && exchange.request.stall_seconds > 0)
    return Failure(exchange, 3,
                   errorx::Sprintf("download stalled: no data received for %ld seconds from %s",
                                   exchange.request.stall_seconds, url.c_str()));
  if (failure.Is(Code::kUntrusted)) {
    auto parts = ParseUrl(exchange.url);
    const std::string host = parts.ok() ? parts->host : url;
    return Failure(exchange, 1,
                   errorx::Sprintf("fetch %s: the certificate of %s is not trusted (%s); add its CA to the Windows "
                                   "certificate store",
                                   url.c_str(), host.c_str(), failure.Message().c_str()) +
                       ThroughProxy(exchange));
  }
  // A failure another try may not meet: the server or the path to it
  // failed for now, not the request itself.
  const bool may_pass = failure.Is(Code::kTransient) || failure.Is(Code::kTimedOut);
  return Failure(exchange, may_pass ? 3 : 1, "fetch " + url + ": " + failure.Message() + ThroughProxy(exchange));
}

int ProxyRefused(Exchange& exchange) {
  return Failure(exchange, 1,
                 "fetch " + helper::RedactURL(exchange.request.url) +
                     ": the proxy refused the request: 407 Proxy Authentication Required, check its user and "
                     "password" +
                     ThroughProxy(exchange));
}

errorx::Result<winhttp::Session> OpenSession(Exchange& exchange) {
  KELP_TRY_ASSIGN(route, ChooseRoute(exchange.request));
  exchange.route = *route;
  if (!exchange.route.proxy.empty()) {
    exchange.proxy = NameProxy(exchange.route.proxy);
    return winhttp::Session::Open(exchange.proxy.server, "");
  }
  return winhttp::Session::Open(exchange.route.system.proxy, exchange.route.system.bypass);
}

void SetTimeouts(winhttp::Session& session, const kelp_http_request& request) {
  const int stall = request.stall_seconds > 0 ? static_cast<int>(request.stall_seconds * 1000) : 0;
  // 0 is "never" for WinHTTP; connecting keeps its own default without a stall limit.
  session.SetTimeouts(0, stall > 0 ? stall : 60000, stall, stall);
}

std::string RequestHeaders(const kelp_http_request& request) {
  std::string headers = request.accept_compressed != 0 ? "Accept-Encoding: gzip\r\n" : "Accept-Encoding: identity\r\n";
  for (size_t i = 0; i < request.header_count; ++i) headers += std::string(request.headers[i]) + "\r\n";
  return headers;
}

// Sends one request and receives its head, answering one proxy challenge
// with the proxy URL's credentials.
errorx::Status SendAndReceive(Exchange& exchange, winhttp::Request& request) {
  const std::string headers = RequestHeaders(exchange.request);
  for (int attempt = 0; attempt < 2; ++attempt) {
    KELP_TRY(request.Send(headers));
    if (request.Status() != 407 || exchange.proxy.user.empty() || attempt > 0) return {};
    request.SetProxyCredentials(exchange.proxy.user, exchange.proxy.password);
  }
  return {};
}

// Where a redirect leads: Location resolved against the URL that gave it.
std::string ResolveLocation(const std::string& from, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  const size_t scheme_end = from.find("://");
  const size_t path_start = from.find('/', scheme_end == std::string::npos ? 0 : scheme_end + 3);
  const std::string origin = from.substr(0, path_start);
  if (location.rfind("//", 0) == 0) return from.substr(0, scheme_end + 1) + location;
  if (!location.empty() && location[0] == '/') return origin + location;
  std::string base = path_start == std::string::npos ? "/" : from.substr(path_start);
  base = base.substr(0, base.find('?'));
  return origin + base.substr(0, base.rfind('/') + 1) + location;
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsHttps(const std::string& url) {
  auto parts = ParseUrl(url);
  return parts.ok() && parts->scheme == "https";
}

// Hands the final response's body to the sink, decoding gzip for the index.
int ReadBody(Exchange& exchange, winhttp::Request& request, int64_t length, bool decode) {
  GzipBody gzip;
  std::vector<char> buffer(kReadSize);
  int64_t received = 0;
  for (;;) {
    auto got = request.Read(buffer.data(), kReadSize);
    if (!got.ok()) return SystemFailure(exchange, got.error());
    if (*got == 0) break;
    received += static_cast<int64_t>(*got);
    const bool aborted = decode ? !gzip.Feed(buffer.data(), *got, exchange.sink)
                                : exchange.sink.on_body != nullptr &&
                                      exchange.sink.on_body(exchange.sink.context, buffer.data(), *got) != 0;
    if (aborted && gzip.Failed())
      return Failure(exchange, 1, "fetch " + helper::RedactURL(exchange.request.url) + ": " + gzip.Error());
    if (aborted) return 2;
  }
  if (length >= 0 && received < length)
    return Failure(
        exchange, 3,
        errorx::Sprintf("fetch %s: transfer closed with %lld bytes remaining to read",
                        helper::RedactURL(exchange.request.url).c_str(), static_cast<long long>(length - received)));
  if (decode && !gzip.Finished())
    return Failure(exchange, 3,
                   "fetch " + helper::RedactURL(exchange.request.url) + ": the compressed body was cut short");
  return 0;
}

// Tells the sink about the final response and reads its body.
int Respond(Exchange& exchange, winhttp::Request& request, int status) {
  using winhttp::Field;
  const std::string encoding = helper::AsciiLower(request.Header(Field::kContentEncoding));
  const bool decode = exchange.request.accept_compressed != 0 && encoding == "gzip";
  const std::string length_text = request.Header(Field::kContentLength);
  int64_t length = length_text.empty() ? -1 : std::strtoll(length_text.c_str(), nullptr, 10);
  const std::string text = StatusText(static_cast<long>(status), request.Header(Field::kStatusText));
  const std::string etag = request.Header(Field::kETag);
  const std::string last_modified = request.Header(Field::kLastModified);
  const std::string content_range = request.Header(Field::kContentRange);
  const kelp_http_response response = {static_cast<long>(status), text.c_str(),
                                       decode ? -1 : length,      etag.c_str(),
                                       last_modified.c_str(),     content_range.c_str()};
  if (exchange.sink.on_response != nullptr && exchange.sink.on_response(exchange.sink.context, &response) != 0)
    return 0;
  return ReadBody(exchange, request, length, decode);
}

// One request of the exchange; sets *next to the redirect's target, if any.
int RequestOnce(Exchange& exchange, winhttp::Session& session, std::string* next) {
  auto target = winhttp::CrackUrl(exchange.url);
  if (!target.ok())
    return Failure(exchange, 1, "fetch " + helper::RedactURL(exchange.url) + ": " + target.error().Message());
  auto opened = session.OpenRequest(*target);
  if (!opened.ok()) return SystemFailure(exchange, opened.error());
  winhttp::Request& request = **opened;
  exchange.watchdog.Guard(&request);
  struct Unguard {
    Watchdog& watchdog;
    ~Unguard() { watchdog.Guard(nullptr); }
  } unguard{exchange.watchdog};
  if (auto sent = SendAndReceive(exchange, request); !sent.ok()) return SystemFailure(exchange, sent.error());
  // Windows' WinHTTP stops at 64 KB of head by itself, Wine's does not; the
  // limit is kelp's on every system.
  if (request.HeadSize() > kMaxHeadBytes)
    return Failure(exchange, 1,
                   errorx::Sprintf("fetch %s: the answer's header block is larger than %zu KiB",
                                   helper::RedactURL(exchange.request.url).c_str(), kMaxHeadBytes / 1024));
  const int status = request.Status();
  if (status == 407 && (!exchange.route.proxy.empty() || !exchange.route.system.proxy.empty()))
    return ProxyRefused(exchange);
  const std::string location = request.Header(winhttp::Field::kLocation);
  if (IsRedirect(status) && !location.empty()) {
    *next = ResolveLocation(exchange.url, location);
    return 0;
  }
  const int code = Respond(exchange, request, status);
  if (code != 0 && code != 2 && request.Aborted()) return SystemFailure(exchange, errorx::Error("aborted"));
  return code;
}

int Get(const kelp_http_request& request, const kelp_http_sink& sink, char** error) {
  Exchange exchange(request, sink);
  auto session = OpenSession(exchange);
  if (!session.ok()) return Fail(error, "start WinHTTP: " + session.error().Message());
  SetTimeouts(*session, request);
  const bool from_https = IsHttps(request.url);
  for (int redirects = 0;; ++redirects) {
    std::string next;
    const int code = RequestOnce(exchange, *session, &next);
    if (code != 0 || next.empty()) {
      if (code == 1 || code == 3) Fail(error, exchange.error);
      return code;
    }
    if (from_https && !IsHttps(next))
      return Fail(error, helper::RedactText(errorx::Sprintf("fetch %s: refused a redirect from https to %s",
                                                            helper::RedactURL(request.url).c_str(),
                                                            helper::RedactURL(next).c_str())));
    if (redirects >= kMaxRedirects)
      return Fail(error, errorx::Sprintf("fetch %s: stopped after %d redirects", helper::RedactURL(request.url).c_str(),
                                         kMaxRedirects));
    exchange.url = next;
  }
}

}  // namespace

int HttpGet(const kelp_http_request* request, const kelp_http_sink* sink, char** error) {
  return Guarded(error, [&] { return Get(*request, *sink, error); });
}

}  // namespace kelp::net_module
