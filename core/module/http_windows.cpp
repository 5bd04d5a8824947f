// HTTP(S) through WinHTTP: the system's TLS, its certificate store (a CA that
// IT installed is trusted with no setting of ours) and its proxy settings.
// The `proxy` setting and HTTPS_PROXY / HTTP_PROXY / NO_PROXY keep their
// meaning from the Linux build and win over the system's settings.
// Redirects are followed here, not by WinHTTP, so that the https-only rule
// and the redirect limit give the same errors as on Linux.
#include <windows.h>
#include <winhttp.h>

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
#include "core/platform/wide_windows.hpp"
#include "pkg/errorx/error.hpp"

namespace kelp::net_module {

namespace {

using platform::Narrow;
using platform::Widen;

constexpr int kMaxRedirects = 10;
constexpr DWORD kReadSize = 100 * 1024;

struct HandleCloser {
  void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Where the request goes: a proxy URL from kelp's own rule, the system's
// settings, or straight to the server.
struct Route {
  std::string proxy;  // a URL, with credentials, or "" for none
  std::wstring system_proxy;
  std::wstring system_bypass;
};

bool HasEnvProxy(const std::string& scheme) {
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"}) {
    const bool for_scheme = (scheme == "https") == (name[4] == 'S' || name[4] == 's');
    const char* value = std::getenv(name);
    if (for_scheme && value != nullptr && *value != '\0') return true;
  }
  return false;
}

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// The system's proxy for url, as Internet Options sets it: a fixed proxy
// with its bypass list, or the auto-configuration script.
void TakeSystemProxy(HINTERNET session, const std::wstring& url, Route& route) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return;
  if (config.lpszProxy != nullptr) route.system_proxy = config.lpszProxy;
  if (config.lpszProxyBypass != nullptr) route.system_bypass = config.lpszProxyBypass;
  if (route.system_proxy.empty() && (config.fAutoDetect || config.lpszAutoConfigUrl != nullptr)) {
    WINHTTP_AUTOPROXY_OPTIONS options = {};
    options.dwFlags =
        config.lpszAutoConfigUrl != nullptr ? WINHTTP_AUTOPROXY_CONFIG_URL : WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    options.lpszAutoConfigUrl = config.lpszAutoConfigUrl;
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info = {};
    if (::WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
      if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy != nullptr) {
        route.system_proxy = info.lpszProxy;
        if (info.lpszProxyBypass != nullptr) route.system_bypass = info.lpszProxyBypass;
      }
      ::GlobalFree(info.lpszProxy);
      ::GlobalFree(info.lpszProxyBypass);
    }
  }
  ::GlobalFree(config.lpszProxy);
  ::GlobalFree(config.lpszProxyBypass);
  ::GlobalFree(config.lpszAutoConfigUrl);
}

// kelp's rule first: the setting, then the environment (NO_PROXY and
// loopback hosts go direct); only when both are silent the system decides.
Route ChooseRoute(HINTERNET session, const kelp_http_request& request) {
  Route route;
  route.proxy = ChooseProxy(request.url, request.proxy, [](const char* name) { return std::getenv(name); });
  if (!route.proxy.empty() || *request.proxy != '\0') return route;
  auto parts = ParseUrl(request.url);
  if (!parts.ok() || HasEnvProxy(parts->scheme) || IsLoopbackHost(parts->host)) return route;
  TakeSystemProxy(session, Widen(request.url), route);
  return route;
}

// A proxy URL as WinHTTP names a proxy ("http://host:port") and the
// credentials it carries, unescaped.
struct ProxyName {
  std::wstring server;
  std::wstring user;
  std::wstring password;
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
    name.user = Widen(Unescape(userinfo.substr(0, colon)));
    if (colon != std::string::npos) name.password = Widen(Unescape(userinfo.substr(colon + 1)));
    rest = rest.substr(at + 1);
  }
  name.server = Widen(scheme + "://" + rest);
  return name;
}

// Ends the blocking calls of a transfer from another thread, where the
// caller's cancel check fires or the whole exchange runs out of time:
// closing a handle makes WinHTTP's pending call on it fail.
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
  void Guard(HINTERNET request) {
    std::lock_guard<std::mutex> lock(mutex_);
    request_ = request;
    if (fired_ != Fired::kNo) Close();
  }
  // True when the watchdog closed this handle itself.
  bool Closed(HINTERNET request) {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_ == request && request != nullptr;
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
      Close();
      return;
    }
  }

  // Called with the mutex held.
  void Close() {
    if (request_ == nullptr) return;
    ::WinHttpCloseHandle(request_);
    closed_ = request_;
  }

  int (*cancelled_)(void);
  Clock::time_point deadline_;
  std::mutex mutex_;
  std::condition_variable wake_;
  HINTERNET request_ = nullptr;
  HINTERNET closed_ = nullptr;
  std::atomic<Fired> fired_{Fired::kNo};
  bool done_ = false;
  std::thread thread_;
};

std::wstring QueryHeader(HINTERNET request, DWORD what) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return {};
  value.resize(size / sizeof(wchar_t));
  return value;
}

std::string Header(HINTERNET request, DWORD what) { return Narrow(QueryHeader(request, what)); }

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
  if (!exchange.route.system_proxy.empty())
    return " (through the system's proxy " + Narrow(exchange.route.system_proxy) + ")";
  return {};
}

int Failure(Exchange& exchange, int code, const std::string& text) {
  exchange.error = helper::RedactText(text);
  return code;
}

// Failures another try may not meet: the server or the path to it failed for
// now, not the request itself.
bool MayPass(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return true;
    default: return false;
  }
}

int SystemFailure(Exchange& exchange, DWORD code) {
  const std::string url = helper::RedactURL(exchange.request.url);
  if (exchange.watchdog.Cancelled()) return Failure(exchange, 1, "fetch " + url + ": interrupted");
  if (exchange.watchdog.TimedOut())
    return Failure(
        exchange, 3,
        errorx::Sprintf("fetch %s: timed out after %ld milliseconds", url.c_str(), exchange.request.timeout_ms));
  if (code == ERROR_WINHTTP_TIMEOUT && exchange.request.stall_seconds > 0)
    return Failure(exchange, 3,
                   errorx::Sprintf("download stalled: no data received for %ld seconds from %s",
                                   exchange.request.stall_seconds, url.c_str()));
  if (code == ERROR_WINHTTP_SECURE_FAILURE) {
    auto parts = ParseUrl(exchange.url);
    const std::string host = parts.ok() ? parts->host : url;
    return Failure(exchange, 1,
                   errorx::Sprintf("fetch %s: the certificate of %s is not trusted (%s); add its CA to the Windows "
                                   "certificate store",
                                   url.c_str(), host.c_str(), platform::SystemMessage(code).c_str()) +
                       ThroughProxy(exchange));
  }
  return Failure(exchange, MayPass(code) ? 3 : 1,
                 "fetch " + url + ": " + platform::SystemMessage(code) + ThroughProxy(exchange));
}

int ProxyRefused(Exchange& exchange) {
  return Failure(exchange, 1,
                 "fetch " + helper::RedactURL(exchange.request.url) +
                     ": the proxy refused the request: 407 Proxy Authentication Required, check its user and "
                     "password" +
                     ThroughProxy(exchange));
}

Handle OpenSession(Exchange& exchange) {
  Handle probe(::WinHttpOpen(L"kelp", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!probe) return nullptr;
  exchange.route = ChooseRoute(probe.get(), exchange.request);
  if (!exchange.route.proxy.empty()) {
    exchange.proxy = NameProxy(exchange.route.proxy);
    return Handle(::WinHttpOpen(L"kelp", WINHTTP_ACCESS_TYPE_NAMED_PROXY, exchange.proxy.server.c_str(), L"", 0));
  }
  if (!exchange.route.system_proxy.empty())
    return Handle(::WinHttpOpen(
        L"kelp", WINHTTP_ACCESS_TYPE_NAMED_PROXY, exchange.route.system_proxy.c_str(),
        exchange.route.system_bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : exchange.route.system_bypass.c_str(), 0));
  return probe;
}

void SetTimeouts(HINTERNET session, const kelp_http_request& request) {
  const int stall = request.stall_seconds > 0 ? static_cast<int>(request.stall_seconds * 1000) : 0;
  // 0 is "never" for WinHTTP; connecting keeps its own default without a stall limit.
  ::WinHttpSetTimeouts(session, 0, stall > 0 ? stall : 60000, stall, stall);
}

std::wstring RequestHeaders(const kelp_http_request& request) {
  std::wstring headers =
      request.accept_compressed != 0 ? L"Accept-Encoding: gzip\r\n" : L"Accept-Encoding: identity\r\n";
  for (size_t i = 0; i < request.header_count; ++i) headers += Widen(request.headers[i]) + L"\r\n";
  return headers;
}

// Sends one request and receives its head, answering one proxy challenge
// with the proxy URL's credentials. False with GetLastError set on failure.
bool SendAndReceive(Exchange& exchange, HINTERNET request) {
  const std::wstring headers = RequestHeaders(exchange.request);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!::WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
      return false;
    if (!::WinHttpReceiveResponse(request, nullptr)) return false;
    DWORD status = 0;
    DWORD size = sizeof status;
    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                          &status, &size, WINHTTP_NO_HEADER_INDEX);
    if (status != 407 || exchange.proxy.user.empty() || attempt > 0) return true;
    ::WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, exchange.proxy.user.c_str(),
                            exchange.proxy.password.c_str(), nullptr);
  }
  return true;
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

bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsHttps(const std::string& url) {
  auto parts = ParseUrl(url);
  return parts.ok() && parts->scheme == "https";
}

// Hands the final response's body to the sink, decoding gzip for the index.
int ReadBody(Exchange& exchange, HINTERNET request, int64_t length, bool decode) {
  GzipBody gzip;
  std::vector<char> buffer(kReadSize);
  int64_t received = 0;
  for (;;) {
    DWORD got = 0;
    if (!::WinHttpReadData(request, buffer.data(), kReadSize, &got)) return SystemFailure(exchange, ::GetLastError());
    if (got == 0) break;
    received += got;
    const bool aborted = decode ? !gzip.Feed(buffer.data(), got, exchange.sink)
                                : exchange.sink.on_body != nullptr &&
                                      exchange.sink.on_body(exchange.sink.context, buffer.data(), got) != 0;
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
int Respond(Exchange& exchange, HINTERNET request, DWORD status) {
  const std::string encoding = helper::AsciiLower(Header(request, WINHTTP_QUERY_CONTENT_ENCODING));
  const bool decode = exchange.request.accept_compressed != 0 && encoding == "gzip";
  const std::string length_text = Header(request, WINHTTP_QUERY_CONTENT_LENGTH);
  int64_t length = length_text.empty() ? -1 : std::strtoll(length_text.c_str(), nullptr, 10);
  const std::string reason = Header(request, WINHTTP_QUERY_STATUS_TEXT);
  const std::string text = StatusText(static_cast<long>(status), reason);
  const std::string etag = Header(request, WINHTTP_QUERY_ETAG);
  const std::string last_modified = Header(request, WINHTTP_QUERY_LAST_MODIFIED);
  const std::string content_range = Header(request, WINHTTP_QUERY_CONTENT_RANGE);
  const kelp_http_response response = {static_cast<long>(status), text.c_str(),
                                       decode ? -1 : length,      etag.c_str(),
                                       last_modified.c_str(),     content_range.c_str()};
  if (exchange.sink.on_response != nullptr && exchange.sink.on_response(exchange.sink.context, &response) != 0)
    return 0;
  return ReadBody(exchange, request, length, decode);
}

// One request of the exchange; sets *next to the redirect's target, if any.
int RequestOnce(Exchange& exchange, HINTERNET session, std::string* next) {
  const std::wstring wide_url = Widen(exchange.url);
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts))
    return Failure(exchange, 1,
                   "fetch " + helper::RedactURL(exchange.url) + ": " + platform::SystemMessage(::GetLastError()));
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  Handle connection(::WinHttpConnect(session, host.c_str(), parts.nPort, 0));
  if (!connection) return SystemFailure(exchange, ::GetLastError());
  const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  Handle request(::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request) return SystemFailure(exchange, ::GetLastError());
  DWORD feature = WINHTTP_DISABLE_REDIRECTS;
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature);
  exchange.watchdog.Guard(request.get());
  struct Unguard {
    Exchange& exchange;
    Handle& request;
    ~Unguard() {
      exchange.watchdog.Guard(nullptr);
      if (exchange.watchdog.Closed(request.get())) (void)request.release();
    }
  } unguard{exchange, request};
  if (!SendAndReceive(exchange, request.get())) return SystemFailure(exchange, ::GetLastError());
  DWORD status = 0;
  DWORD size = sizeof status;
  ::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  if (status == 407 && (!exchange.route.proxy.empty() || !exchange.route.system_proxy.empty()))
    return ProxyRefused(exchange);
  const std::string location = Header(request.get(), WINHTTP_QUERY_LOCATION);
  if (IsRedirect(status) && !location.empty()) {
    *next = ResolveLocation(exchange.url, location);
    return 0;
  }
  const int code = Respond(exchange, request.get(), status);
  if (code != 0 && code != 2 && exchange.watchdog.Closed(request.get())) return SystemFailure(exchange, 0);
  return code;
}

int Get(const kelp_http_request& request, const kelp_http_sink& sink, char** error) {
  Exchange exchange(request, sink);
  Handle session = OpenSession(exchange);
  if (!session) return Fail(error, "start WinHTTP: " + platform::SystemMessage(::GetLastError()));
  SetTimeouts(session.get(), request);
  const bool from_https = IsHttps(request.url);
  for (int redirects = 0;; ++redirects) {
    std::string next;
    const int code = RequestOnce(exchange, session.get(), &next);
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
