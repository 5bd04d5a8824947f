#include <curl/curl.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/helper/redact.hpp"
#include "core/net/abi_error.hpp"
#include "core/net/module_parts.hpp"
#include "core/net/proxy.hpp"
#include "core/net/status_text.hpp"
#include "pkg/errorx/error.hpp"

namespace kelp::net_module {

namespace {

constexpr long kMaxRedirects = 10;
// The receive buffer of the curl tool: a large index arrives in few chunks.
constexpr long kBufferSize = 100 * 1024;

struct CurlEasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// What the callbacks learn about the response being received.
struct Transfer {
  CURL* curl = nullptr;
  const kelp_http_sink* sink = nullptr;
  std::string reason;  // of the latest status line: redirects come first
  // What the latest response says of its body, for resuming it.
  std::string etag;
  std::string last_modified;
  std::string content_range;
  bool encoded = false;  // the body arrives compressed, so its length is unknown
  bool responded = false;
  bool stopped = false;  // on_response asked to stop
  bool aborted = false;  // on_body failed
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

void NoteHeader(Transfer& transfer, const char* data, size_t size) {
  static constexpr const char kEncoding[] = "content-encoding:";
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
}

size_t OnHeader(char* data, size_t size, size_t count, void* context) {
  const size_t length = size * count;
  try {
    NoteHeader(*static_cast<Transfer*>(context), data, length);
  } catch (...) {
    return 0;
  }
  return length;
}

// Tells the sink about the final response; false when it asks to stop.
bool Respond(Transfer& transfer) {
  transfer.responded = true;
  long code = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &code);
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (transfer.encoded) length = -1;
  const std::string text = StatusText(code, transfer.reason);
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

std::string Describe(CURLcode code, const char* detail, const kelp_http_request& request, const std::string& proxy) {
  const std::string url = RedactURL(request.url);
  // libcurl reports its low-speed abort as a time-out; only its message tells
  // it apart from the overall limit.
  if (code == CURLE_OPERATION_TIMEDOUT && request.stall_seconds > 0 &&
      std::strncmp(detail, "Operation too slow", 18) == 0)
    return errorx::Sprintf("download stalled: no data received for %ld seconds from %s", request.stall_seconds,
                           url.c_str());
  if (code == CURLE_TOO_MANY_REDIRECTS)
    return errorx::Sprintf("fetch %s: stopped after %ld redirects", url.c_str(), kMaxRedirects);
  std::string message =
      errorx::Sprintf("fetch %s: %s", url.c_str(), *detail != '\0' ? detail : curl_easy_strerror(code));
  // A failure of the proxy would otherwise read as one of the server.
  if (!proxy.empty()) message += " (through proxy " + RedactURL(proxy) + ")";
  return message;
}

void Configure(CURL* curl, const kelp_http_request& request, const std::string& proxy, Transfer& transfer,
               char* error_buffer) {
  curl_easy_setopt(curl, CURLOPT_URL, request.url);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeout_ms);
  if (request.stall_seconds > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.stall_seconds);
  }
  // The proxy rule is ours: an explicit proxy ("" for none) and an empty
  // exception list keep libcurl from consulting the environment itself.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
}

// Failures that another try may not meet: the server or the path to it
// failed for now, not the request itself.
bool MayPass(CURLcode code) {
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

int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* request = static_cast<const kelp_http_request*>(context);
  return request->cancelled() != 0 ? 1 : 0;
}

CurlList HeaderList(const kelp_http_request& request) {
  curl_slist* list = nullptr;
  for (size_t i = 0; i < request.header_count; ++i) {
    curl_slist* longer = curl_slist_append(list, request.headers[i]);
    if (longer == nullptr) break;
    list = longer;
  }
  return CurlList(list);
}

int Get(const kelp_http_request& request, const kelp_http_sink& sink, char** error) {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) return Fail(error, std::string("start libcurl: ") + curl_easy_strerror(init));
  CurlEasy curl(curl_easy_init());
  if (!curl) return Fail(error, "start libcurl: out of memory");
  const std::string proxy = ChooseProxy(request.url, request.proxy, [](const char* name) { return std::getenv(name); });
  Transfer transfer;
  transfer.curl = curl.get();
  transfer.sink = &sink;
  char error_buffer[CURL_ERROR_SIZE] = "";
  Configure(curl.get(), request, proxy, transfer, error_buffer);
  const CurlList headers = HeaderList(request);
  if (headers) curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  if (request.cancelled != nullptr) {
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &request);
  }
  const CURLcode code = curl_easy_perform(curl.get());
  if (transfer.aborted) return 2;
  if (transfer.stopped) return 0;
  if (code != CURLE_OK) {
    Fail(error, Describe(code, error_buffer, request, proxy));
    return MayPass(code) ? 3 : 1;
  }
  // A response without a body never reached OnBody.
  if (!transfer.responded) Respond(transfer);
  return 0;
}

}  // namespace

int HttpGet(const kelp_http_request* request, const kelp_http_sink* sink, char** error) {
  return Guarded(error, [&] { return Get(*request, *sink, error); });
}

}  // namespace kelp::net_module
