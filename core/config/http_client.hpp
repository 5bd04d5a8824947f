#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pkg/errorx/result.hpp"

namespace kelp {

struct HttpResponse {
  long status = 0;
  std::string status_text;      // "404 Not Found"
  int64_t content_length = -1;  // -1 when the response announces none
  // Empty when the response sends none.
  std::string etag;
  std::string last_modified;
  std::string content_range;
};

// Receives one response. A failed Status from either callback stops the
// transfer, and Get returns that Status.
struct HttpSink {
  // Called once, for the final response after any redirects, before its body.
  std::function<errorx::Status(const HttpResponse&)> on_response;
  // Called for each chunk of the body, in order.
  std::function<errorx::Status(const char* data, size_t size)> on_body;
};

// The HTTP client of every request: the proxy rule of the settings, an
// overall time limit and a stall limit.
class HttpClient {
 public:
  HttpClient(std::string proxy, long stall_seconds) : proxy_(std::move(proxy)), stall_seconds_(stall_seconds) {}

  // The limit for a whole exchange (connection, redirects, body); 0 for none.
  void SetTimeoutMs(long timeout_ms) { timeout_ms_ = timeout_ms; }
  long timeout_ms() const { return timeout_ms_; }
  // The limit for a silence, connecting included; 0 for none.
  void SetStallSeconds(long stall_seconds) { stall_seconds_ = stall_seconds; }
  long stall_seconds() const { return stall_seconds_; }
  // Offers gzip and hands the sink the decoded body. Without it the body is
  // asked for, and handed over, as the server stores it.
  void SetAcceptCompressed(bool accept) { accept_compressed_ = accept; }
  // The configured proxy; empty when the environment decides.
  const std::string& proxy() const { return proxy_; }

  // One GET of url, redirects followed (at most 10). A failure to connect,
  // a time-out, a stall, a cut body or too many redirects is an error naming
  // the URL (its password as "xxxxx"); the status code is left to the sink.
  errorx::Status Get(const std::string& url, const HttpSink& sink) const;

  // The same with header lines of the caller's own ("Range: bytes=10-").
  // `may_pass` tells whether a failure of the transfer itself (a refused or
  // reset connection, a cut body, a stall) might not recur on another try.
  errorx::Status Get(const std::string& url, const std::vector<std::string>& headers, const HttpSink& sink,
                     bool* may_pass) const;

 private:
  std::string proxy_;
  long stall_seconds_;
  long timeout_ms_ = 10000;
  bool accept_compressed_ = false;
};

// A new client with the proxy of config.toml (checked, so that a malformed
// one is the URL parser's error and nothing is sent) and a 10-second limit.
// The stall limit is 60 seconds; tests shorten it with KELP_TEST_STALL_SECONDS.
errorx::Result<HttpClient> GetHttpClient();

// The silence after which the index fetch gives up: 10 seconds; tests
// shorten it with KELP_TEST_INDEX_IDLE_SECONDS.
long IndexIdleSeconds();

}  // namespace kelp
