#include <curl/curl.h>
#include <strings.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "core/helper/redact.hpp"
#include "core/module/abi_error.hpp"
#include "core/module/ca_locations.hpp"
#include "core/module/module_parts.hpp"
#include "core/module/proxy.hpp"
#include "core/module/status_text.hpp"
#include "core/module/url.hpp"
#include "core/platform/environment.hpp"
#include "pkg/errorx/error.hpp"

namespace kelp::net_module {

namespace {

constexpr long kMaxRedirects = 10;
// The receive buffer of the curl tool: a large index arrives in few chunks.
constexpr long kBufferSize = 100 * 1024;
// An answer's header block: real servers send a few KiB. libcurl's own
// limits end a larger one as "Out of memory".
constexpr size_t kMaxHeaderBytes = 64 * 1024;

struct CurlEasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// What libcurl reads from the caller's memory while it performs.
struct Held {
  char error[CURL_ERROR_SIZE] = "";
  CurlList identity{curl_slist_append(nullptr, "Accept-Encoding: identity")};
  // The request's header lines: the encoding's and the caller's own.
  CurlList headers;
};

using Clock = std::chrono::steady_clock;

// What the callbacks learn about the response being received.
struct Transfer {
  CURL* curl = nullptr;
  const kelp_http_sink* sink = nullptr;
  std::string reason;  // of the latest status line: redirects come first
  // What the latest response says of its body, for resuming it.
  std::string etag;
  std::string last_modified;
  std::string content_range;
  bool decodes = false;  // libcurl decodes what the server compressed
  bool encoded = false;  // the body arrives compressed, so its length is unknown
  bool responded = false;
  bool proxied = false;
  bool proxy_refused = false;  // the proxy answered 407 itself
  bool stopped = false;        // on_response asked to stop
  bool aborted = false;        // on_body failed
  // The idle rule: libcurl's own low-speed check averages over some seconds,
  // so it fires well after the limit and lets a trickle pass as silence.
  Clock::duration idle_limit = Clock::duration::zero();
  Clock::time_point last_byte = Clock::now();
  curl_off_t received = 0;
  bool idle = false;        // no byte arrived for idle_limit
  size_t header_bytes = 0;  // of the latest response's header block
  bool in_headers = true;   // its blank line has not come yet
  bool headers_too_large = false;
  int (*cancelled)(void) = nullptr;
};

bool StartsWithNoCase(const char* data, size_t size, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return size >= length && ::strncasecmp(data, prefix, length) == 0;
}

std::string TrimHeaderValue(const char* data, size_t size) {
  const std::string value(data, size);
  const size_t begin = value.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  return value.substr(begin, value.find_last_not_of(" \t\r\n") + 1 - begin);
}

// Keeps the value of a header line that starts with name (with its colon).
template <size_t N>
bool TakeHeader(const char* data, size_t size, const char (&name)[N], std::string& value) {
  if (!StartsWithNoCase(data, size, name)) return false;
  value = TrimHeaderValue(data + N - 1, size - (N - 1));
  return true;
}

// False when the header block grows beyond kMaxHeaderBytes.
bool NoteHeader(Transfer& transfer, const char* data, size_t size) {
  static constexpr const char kEncoding[] = "content-encoding:";
  transfer.last_byte = Clock::now();
  if (StartsWithNoCase(data, size, "HTTP/")) transfer.header_bytes = 0;
  transfer.header_bytes += size;
  transfer.in_headers = size > 2 || (size > 0 && data[0] != '\r' && data[0] != '\n');
  if (transfer.header_bytes > kMaxHeaderBytes) {
    transfer.headers_too_large = true;
    return false;
  }
  if (StartsWithNoCase(data, size, "HTTP/")) {
    transfer.reason = ReasonOfStatusLine(std::string(data, size));
    transfer.encoded = false;
    transfer.etag.clear();
    transfer.last_modified.clear();
    transfer.content_range.clear();
  } else if (TakeHeader(data, size, "etag:", transfer.etag) ||
             TakeHeader(data, size, "last-modified:", transfer.last_modified) ||
             TakeHeader(data, size, "content-range:", transfer.content_range)) {
  } else if (StartsWithNoCase(data, size, kEncoding)) {
    const std::string value = TrimHeaderValue(data + sizeof kEncoding - 1, size - (sizeof kEncoding - 1));
    transfer.encoded = !value.empty() && ::strcasecmp(value.c_str(), "identity") != 0;
  }
  return true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* context) {
  const size_t length = size * count;
  try {
    return NoteHeader(*static_cast<Transfer*>(context), data, length) ? length : 0;
  } catch (...) {
    return 0;
  }
}

// libcurl calls this about once a second even while nothing arrives.
int OnProgress(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(context);
  if (transfer->cancelled != nullptr && transfer->cancelled() != 0) return 1;
  const Clock::time_point now = Clock::now();
  if (received != transfer->received) {
    transfer->received = received;
    transfer->last_byte = now;
    return 0;
  }
  if (transfer->idle_limit == Clock::duration::zero() || now - transfer->last_byte < transfer->idle_limit) return 0;
  transfer->idle = true;
  return 1;
}

// Tells the sink about the final response; false when it asks to stop.
bool Respond(Transfer& transfer) {
  transfer.responded = true;
  long code = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &code);
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (transfer.encoded && transfer.decodes) length = -1;
  const std::string text = StatusText(code, transfer.reason);
  // A 407 is the proxy's answer, not the server's: it is a failure of the
  // transfer, the same for every caller.
  if (code == 407 && transfer.proxied) {
    transfer.proxy_refused = true;
    return false;
  }
  if (transfer.sink->on_response == nullptr) return true;
  const kelp_http_response response = {code,
                                       text.c_str(),
                                       length,
                                       transfer.etag.c_str(),
                                       transfer.last_modified.c_str(),
                                       transfer.content_range.c_str()};
  return transfer.sink->on_response(transfer.sink->context, &response) == 0;
}

// libcurl hands over only the final response's body: it skips the bodies of
// the redirects it follows. So the first body byte marks the final response.
size_t OnBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const size_t length = size * count;
  try {
    if (!transfer->responded && !Respond(*transfer)) {
      transfer->stopped = true;
      return 0;
    }
  } catch (...) {
    transfer->stopped = true;
    return 0;
  }
  if (transfer->sink->on_body != nullptr && transfer->sink->on_body(transfer->sink->context, data, length) != 0) {
    transfer->aborted = true;
    return 0;
  }
  return length;
}

bool IsHttps(const char* url) {
  auto parts = ParseUrl(url);
  return parts.ok() && parts->scheme == "https";
}

std::string ThroughProxy(const std::string& proxy) {
  return proxy.empty() ? "" : " (through proxy " + helper::RedactURL(proxy) + ")";
}

std::string ProxyRefused(const std::string& url, const std::string& proxy) {
  return errorx::Sprintf(
             "fetch %s: the proxy refused the request: 407 Proxy Authentication Required, check its user "
             "and password",
             url.c_str()) +
         ThroughProxy(proxy);
}

std::string UntrustedCertificate(const std::string& url, const kelp_http_request& request, const char* detail) {
  auto parts = ParseUrl(request.url);
  const std::string host = parts.ok() ? parts->host : url;
  // libcurl's words for a certificate of a trusted CA made out to another
  // name: naming a CA would not help.
  if (std::strstr(detail, "target host name") != nullptr)
    return errorx::Sprintf("fetch %s: the certificate of %s is made out to another host name (%s)", url.c_str(),
                           host.c_str(), detail);
  return errorx::Sprintf(
      "fetch %s: the certificate of %s is not trusted (%s); name its CA in SSL_CERT_FILE or "
      "SSL_CERT_DIR",
      url.c_str(), host.c_str(), detail);
}

std::string Describe(CURLcode code, const char* detail, const kelp_http_request& request, const std::string& proxy,
                     const Transfer& transfer) {
  const std::string url = helper::RedactURL(request.url);
  long connect_code = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  if (connect_code == 407) return ProxyRefused(url, proxy);
  if (code == CURLE_PEER_FAILED_VERIFICATION) return UntrustedCertificate(url, request, detail) + ThroughProxy(proxy);
  // A header line beyond libcurl's own limit fails as out of memory.
  if (transfer.headers_too_large || (code == CURLE_OUT_OF_MEMORY && transfer.in_headers))
    return errorx::Sprintf("fetch %s: the answer's header block is larger than %zu KiB", url.c_str(),
                           kMaxHeaderBytes / 1024);
  if (transfer.idle)
    return errorx::Sprintf("download stalled: no data received for %ld seconds from %s", request.stall_seconds,
                           url.c_str());
  // A redirect that leaves https fails as a protocol libcurl was not given;
  // the URL it was refused names the redirect's target.
  const char* target = nullptr;
  curl_easy_getinfo(transfer.curl, CURLINFO_EFFECTIVE_URL, &target);
  if (code == CURLE_UNSUPPORTED_PROTOCOL && IsHttps(request.url) && target != nullptr && !IsHttps(target))
    return errorx::Sprintf("fetch %s: refused a redirect from https to %s", url.c_str(),
                           helper::RedactURL(target).c_str());
  if (code == CURLE_TOO_MANY_REDIRECTS)
    return errorx::Sprintf("fetch %s: stopped after %ld redirects", url.c_str(), kMaxRedirects);
  // A failure of the proxy would otherwise read as one of the server.
  return errorx::Sprintf("fetch %s: %s", url.c_str(), *detail != '\0' ? detail : curl_easy_strerror(code)) +
         ThroughProxy(proxy);
}

// An archive's digest is of the bytes as stored, so a server that labels a
// .tar.gz with a Content-Encoding must not get it decoded; only the index,
// which has no digest, takes compression.
void ConfigureEncoding(CURL* curl, const kelp_http_request& request, Held& held) {
  if (request.accept_compressed != 0) {
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  }
  // One list of header lines: the encoding's (archives) and the caller's own.
  curl_slist* list = request.accept_compressed != 0 ? nullptr : held.identity.release();
  for (size_t i = 0; i < request.header_count; ++i)
    if (curl_slist* longer = curl_slist_append(list, request.headers[i])) list = longer;
  held.headers.reset(list);
  if (list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
}

void Configure(CURL* curl, const kelp_http_request& request, const std::string& proxy, Transfer& transfer, Held& held) {
  curl_easy_setopt(curl, CURLOPT_URL, request.url);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // What came over TLS must not be handed on in the clear.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(request.url) ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeout_ms);
  transfer.cancelled = request.cancelled;
  if (request.stall_seconds > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.stall_seconds);
    transfer.idle_limit = std::chrono::seconds(request.stall_seconds);
  }
  if (request.stall_seconds > 0 || request.cancelled != nullptr) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  }
  // The proxy rule is ours: an explicit proxy ("" for none) and an empty
  // exception list keep libcurl from consulting the environment itself.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  const CaLocations ca = ChooseCaLocations(platform::GetEnv);
  if (!ca.file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.file.c_str());
  if (!ca.dir.empty()) curl_easy_setopt(curl, CURLOPT_CAPATH, ca.dir.c_str());
  transfer.decodes = request.accept_compressed != 0;
  ConfigureEncoding(curl, request, held);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, held.error);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
}

// Failures that another try may not meet: the server or the path to it
// failed for now, not the request itself.
bool MayPass(CURLcode code, const Transfer& transfer) {
  if (transfer.idle) return true;
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT: return true;
    default: return false;
  }
}

int Get(const kelp_http_request& request, const kelp_http_sink& sink, char** error) {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) return Fail(error, std::string("start libcurl: ") + curl_easy_strerror(init));
  CurlEasy curl(curl_easy_init());
  if (!curl) return Fail(error, "start libcurl: out of memory");
  auto chosen = ChooseProxy(request.url, request.proxy, platform::GetEnv);
  if (!chosen.ok()) return Fail(error, chosen.error().Text());
  const std::string proxy = *chosen;
  Transfer transfer;
  transfer.curl = curl.get();
  transfer.sink = &sink;
  transfer.proxied = !proxy.empty();
  Held held;
  if (!held.identity) return Fail(error, "start libcurl: out of memory");
  Configure(curl.get(), request, proxy, transfer, held);
  transfer.last_byte = Clock::now();
  const CURLcode code = curl_easy_perform(curl.get());
  if (transfer.aborted) return 2;
  // A response without a body never reached OnBody.
  if (code == CURLE_OK && !transfer.responded) Respond(transfer);
  if (transfer.proxy_refused) return Fail(error, ProxyRefused(helper::RedactURL(request.url), proxy));
  if (transfer.stopped) return 0;
  if (code != CURLE_OK) {
    // libcurl's own texts quote the URLs it was given, passwords and all.
    Fail(error, helper::RedactText(Describe(code, held.error, request, proxy, transfer)));
    return MayPass(code, transfer) ? 3 : 1;
  }
  return 0;
}

}  // namespace

int HttpGet(const kelp_http_request* request, const kelp_http_sink* sink, char** error) {
  return Guarded(error, [&] { return Get(*request, *sink, error); });
}

}  // namespace kelp::net_module
