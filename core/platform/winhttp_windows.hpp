#pragma once

// WinHTTP for kelp.exe's transfers: the system's TLS, certificate store and
// proxy settings. Text is UTF-8 here, as everywhere in kelp. A failed call
// gives the system's words, with kTransient where another try may pass,
// kTimedOut where a wait ran out and kUntrusted where TLS refused the peer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pkg/errorx/result.hpp"

namespace kelp::platform::winhttp {

// The user's proxy for url as Internet Options sets it: a fixed proxy with
// its bypass list, or what the auto-configuration script answers. Empty
// when the system names none.
struct SystemProxy {
  std::string proxy;
  std::string bypass;
};
SystemProxy SystemProxyFor(const std::string& url);

// What a request needs of its URL, as WinHTTP reads it.
struct Target {
  std::string host;
  uint16_t port = 0;
  std::string path;  // with the query
  bool secure = false;
};
errorx::Result<Target> CrackUrl(const std::string& url);

// The response fields kelp reads.
enum class Field { kContentEncoding, kContentLength, kStatusText, kETag, kLastModified, kContentRange, kLocation };

// One GET. WinHTTP's own redirect following is off: the caller follows
// redirects, under its own rules.
class Request {
 public:
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Sends the request with these header lines (each ending in CRLF) and
  // receives the head of the answer.
  errorx::Status Send(const std::string& headers);
  // Basic credentials for the proxy, for the next Send.
  void SetProxyCredentials(const std::string& user, const std::string& password);
  int Status() const;
  // Empty when the answer has no such field.
  std::string Header(Field field) const;
  // The size of the answer's head as received: status line and fields.
  size_t HeadSize() const;
  // Up to size bytes of the body; 0 at its end.
  errorx::Result<size_t> Read(char* buffer, size_t size);

  // From another thread: closes the request, so that a call blocked on it
  // fails at once.
  void Abort();
  bool Aborted() const { return aborted_; }

 private:
  friend class Session;
  Request(void* connection, void* request) : connection_(connection), request_(request) {}

  void* connection_;
  void* request_;
  std::atomic<bool> aborted_{false};
};

class Session {
 public:
  // Straight to the servers when proxy is empty; bypass may be empty.
  static errorx::Result<Session> Open(const std::string& proxy, const std::string& bypass);
  ~Session();
  Session(Session&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Session& operator=(Session&&) = delete;
  Session(const Session&) = delete;

  // In milliseconds, 0 for never.
  void SetTimeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms);
  errorx::Result<std::unique_ptr<Request>> OpenRequest(const Target& target);

 private:
  explicit Session(void* handle) : handle_(handle) {}

  void* handle_;
};

}  // namespace kelp::platform::winhttp
