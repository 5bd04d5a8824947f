/*
 * Runs blocking GETs over WinHTTP, with text widened on the way in and narrowed on the way out.
 * CrackUrl turns a URL into a Target, and SystemProxyFor finds the proxy strings that
 * Session::Open can take. The session then opens a Request, whose Send has to succeed before the
 * status, the fields and the body mean anything. A Request owns a connection handle and a request
 * handle, and its atomic flag settles whether Abort or the destructor closes the latter. LastError
 * turns the system's error codes into kelp's own.
 */
#include "core/platform/winhttp_windows.hpp"

// Before <windows.h>, which would bring the older winsock.
#include <windows.h>
#include <winhttp.h>
#include <winsock2.h>

#include "core/platform/wide_windows.hpp"

namespace kelp::platform::winhttp {

namespace {

// Wine's WinHTTP passes some socket errors through as they are, where
// Windows gives its own codes: both mean the same.
errorx::Code CodeOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT: return errorx::Code::kTimedOut;
    case ERROR_WINHTTP_SECURE_FAILURE: return errorx::Code::kUntrusted;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAECONNREFUSED: return errorx::Code::kTransient;
    // Codes not listed land here, such as the one for a malformed URL from CrackUrl.
    default: return errorx::Code::kFailed;
  }
}

// Call this straight after the failed call: another system call in between may overwrite the
// thread's error code.
errorx::Error LastError() {
  const DWORD error = ::GetLastError();
  return errorx::Error(SystemMessage(error), CodeOf(error));
}

DWORD QueryOf(Field field) {
  switch (field) {
    case Field::kContentEncoding: return WINHTTP_QUERY_CONTENT_ENCODING;
    case Field::kContentLength: return WINHTTP_QUERY_CONTENT_LENGTH;
    case Field::kStatusText: return WINHTTP_QUERY_STATUS_TEXT;
    case Field::kETag: return WINHTTP_QUERY_ETAG;
    case Field::kLastModified: return WINHTTP_QUERY_LAST_MODIFIED;
    case Field::kContentRange: return WINHTTP_QUERY_CONTENT_RANGE;
    case Field::kLocation: return WINHTTP_QUERY_LOCATION;
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return WINHTTP_QUERY_RAW_HEADERS;
}

void TakeAutoProxy(HINTERNET session, const std::wstring& url, const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& config,
                   SystemProxy& proxy) {
  WINHTTP_AUTOPROXY_OPTIONS options = {};
  // A script address the user has set goes before detection over DHCP and DNS.
  options.dwFlags = config.lpszAutoConfigUrl != nullptr ? WINHTTP_AUTOPROXY_CONFIG_URL : WINHTTP_AUTOPROXY_AUTO_DETECT;
  options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  options.lpszAutoConfigUrl = config.lpszAutoConfigUrl;
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info = {};
  // On failure proxy.proxy stays empty, which Session::Open takes as a direct connection.
  if (!::WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) return;
  // A script that answers "direct" gives another access type, and proxy.proxy then stays empty as
  // well.
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy != nullptr) {
    proxy.proxy = Narrow(info.lpszProxy);
    if (info.lpszProxyBypass != nullptr) proxy.bypass = Narrow(info.lpszProxyBypass);
  }
  ::GlobalFree(info.lpszProxy);
  ::GlobalFree(info.lpszProxyBypass);
}

}  // namespace

// A fixed proxy wins; the script or detection is asked only when there is none. The bypass list
// may be filled while the proxy is empty, which does no harm because Session::Open then ignores
// it.
SystemProxy SystemProxyFor(const std::string& url) {
  SystemProxy proxy;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return proxy;
  if (config.lpszProxy != nullptr) proxy.proxy = Narrow(config.lpszProxy);
  if (config.lpszProxyBypass != nullptr) proxy.bypass = Narrow(config.lpszProxyBypass);
  if (proxy.proxy.empty() && (config.fAutoDetect || config.lpszAutoConfigUrl != nullptr)) {
    // The proxy lookup needs a session handle. This one lives just for the lookup and uses no
    // proxy itself, as none is known yet.
    HINTERNET probe =
        ::WinHttpOpen(L"kelp", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (probe != nullptr) {
      TakeAutoProxy(probe, Widen(url), config, proxy);
      ::WinHttpCloseHandle(probe);
    }
  }
  ::GlobalFree(config.lpszProxy);
  ::GlobalFree(config.lpszProxyBypass);
  ::GlobalFree(config.lpszAutoConfigUrl);
  return proxy;
}

errorx::Result<Target> CrackUrl(const std::string& url) {
  const std::wstring wide = Widen(url);
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  // A length of -1 asks WinHTTP for pointers into wide instead of copies, so wide has to live
  // until the parts are narrowed.
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) return LastError();
  Target target;
  // The parts are not null-terminated, so each is cut by its length.
  target.host = Narrow(std::wstring_view(parts.lpszHostName, parts.dwHostNameLength));
  target.port = parts.nPort;
  // WinHTTP splits the path from what follows it: "/dl/?mode=json" comes as "/dl/" and
  // "?mode=json" and is joined again here.
  target.path = Narrow(std::wstring_view(parts.lpszUrlPath, parts.dwUrlPathLength)) +
                Narrow(std::wstring_view(parts.lpszExtraInfo, parts.dwExtraInfoLength));
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return target;
}

errorx::Result<Session> Session::Open(const std::string& proxy, const std::string& bypass) {
  HINTERNET handle = nullptr;
  if (proxy.empty()) {
    handle = ::WinHttpOpen(L"kelp", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  } else {
    const std::wstring name = Widen(proxy);
    const std::wstring skip = Widen(bypass);
    // An empty bypass goes in as the null constant, because WinHTTP would take an empty string as
    // a list.
    handle = ::WinHttpOpen(L"kelp", WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.c_str(),
                           skip.empty() ? WINHTTP_NO_PROXY_BYPASS : skip.c_str(), 0);
  }
  if (handle == nullptr) return LastError();
  return Session(handle);
}

Session::~Session() {
  // Null after a move, when the other Session owns the handle.
  if (handle_ != nullptr) ::WinHttpCloseHandle(handle_);
}

void Session::SetTimeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms) {
  ::WinHttpSetTimeouts(handle_, resolve_ms, connect_ms, send_ms, receive_ms);
}

// The handles are opened in order, connection then request, and both pass to the Request, which
// closes them in reverse.
errorx::Result<std::unique_ptr<Request>> Session::OpenRequest(const Target& target) {
  HINTERNET connection = ::WinHttpConnect(handle_, Widen(target.host).c_str(), target.port, 0);
  if (connection == nullptr) return LastError();
  HINTERNET request = ::WinHttpOpenRequest(connection, L"GET", Widen(target.path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0);
  if (request == nullptr) {
    // Taken before the connection is closed, since closing may change the thread's error code.
    const errorx::Error error = LastError();
    ::WinHttpCloseHandle(connection);
    return error;
  }
  // Set before the first Send, so a 302 comes back to the caller as an ordinary answer with its
  // Location field.
  DWORD feature = WINHTTP_DISABLE_REDIRECTS;
  ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature);
  // The constructor is private and open to Session as a friend, so std::make_unique could not call
  // it.
  return std::unique_ptr<Request>(new Request(connection, request));
}

Request::~Request() {
  // After an Abort the request handle is already closed, and closing it twice could hit a handle
  // that was given out anew. Abort must not run at the same time as this destructor.
  if (!aborted_) ::WinHttpCloseHandle(request_);
  ::WinHttpCloseHandle(connection_);
}

void Request::Abort() {
  // The exchange lets only the first of several callers close the handle. The flag is set before
  // the close, so a caller whose blocked call fails can already see Aborted() as true.
  if (!aborted_.exchange(true)) ::WinHttpCloseHandle(request_);
}

errorx::Status Request::Send(const std::string& headers) {
  const std::wstring lines = Widen(headers);
  // The length -1 has WinHTTP count the null-terminated header lines itself. If sending fails, the
  // receive is skipped and LastError still sees the send's code.
  if (!::WinHttpSendRequest(request_, lines.c_str(), static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request_, nullptr))
    return LastError();
  return {};
}

void Request::SetProxyCredentials(const std::string& user, const std::string& password) {
  ::WinHttpSetCredentials(request_, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, Widen(user).c_str(),
                          Widen(password).c_str(), nullptr);
}

// The number flag has WinHTTP write a DWORD instead of text. The result stays 0 when the query
// fails.
int Request::Status() const {
  DWORD status = 0;
  DWORD size = sizeof status;
  ::WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
  return static_cast<int>(status);
}

// Asks twice, first for the size and then for the text. Sizes are in bytes: for "gzip" the first
// call reports 10, with the terminator, and the second leaves 8, so the string is cut from 5
// characters to 4.
std::string Request::Header(Field field) const {
  const DWORD what = QueryOf(field);
  DWORD size = 0;
  ::WinHttpQueryHeaders(request_, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request_, what, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return {};
  value.resize(size / sizeof(wchar_t));
  return Narrow(value);
}

size_t Request::HeadSize() const {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request_, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  // Bytes to UTF-16 units: 500 bytes give 250.
  return size / sizeof(wchar_t);
}

// Waits until some of the body has arrived or it has ended. Size must be above 0, since a read of
// 0 bytes looks like the end.
errorx::Result<size_t> Request::Read(char* buffer, size_t size) {
  if (aborted_) return errorx::Error("aborted");
  // Only what has arrived is asked for: Wine's read of more waits until all
  // of it came, and an abort does not end that wait, so a server that
  // trickles would outlast every deadline.
  DWORD available = 0;
  if (!::WinHttpQueryDataAvailable(request_, &available)) return LastError();
  if (available == 0) return size_t{0};
  DWORD got = 0;
  // With room for 65536 bytes, 1400 available give 1400 and 100000 give 65536. The cast loses
  // nothing, as it is used only when size is below a DWORD.
  const DWORD want = size < available ? static_cast<DWORD>(size) : available;
  if (!::WinHttpReadData(request_, buffer, want, &got)) return LastError();
  return static_cast<size_t>(got);
}

}  // namespace kelp::platform::winhttp
