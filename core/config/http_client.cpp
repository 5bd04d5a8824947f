/*
 * Carries HTTP requests from C++ callers through the C interface that net::Api() returns, and
 * builds the client from the settings. Get lends the module pointers to its own arguments and a
 * bridge on its stack; the module calls back into the bridge, which runs the caller's sink.
 * Afterwards the return code and what the bridge recorded together decide the Status.
 */
#include "core/config/http_client.hpp"

#include <cstdlib>
#include <exception>
#include <optional>

#include "core/config/config.hpp"
#include "core/helper/interrupt.hpp"
#include "core/net/net_module.hpp"

namespace kelp {

using errorx::Result;
using errorx::Status;

namespace {

constexpr long kDefaultStallSeconds = 60;
constexpr long kIndexIdleSeconds = 10;

// A positive count of seconds from a test's variable, else the default.
long SecondsFromEnv(const char* name, long fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  char* end = nullptr;
  // The whole text must be a number: "30" gives 30, while "30s" stops at the s and falls back, as
  // do "0" and "-5".
  const long seconds = std::strtol(value, &end, 10);
  return *end == '\0' && seconds > 0 ? seconds : fallback;
}

// Carries the sink through the C interface and keeps the first failure of
// its callbacks, which the interface itself cannot carry.
struct SinkBridge {
  const HttpSink* sink;
  std::optional<errorx::Error> failure;
  bool answered = false;  // a response arrived, so the server was reached

  // Runs one callback; nothing may be thrown back through the module.
  template <typename Call>
  int Keep(Call&& call) noexcept {
    // Returns 0 to go on and 1 to stop the transfer. A failed Status and an exception both end up
    // in `failure`, where Get finds them.
    try {
      Status status = call();
      if (status.ok()) return 0;
      failure = status.error();
    } catch (const std::exception& e) {
      failure = errorx::Error(e.what());
    }
    return 1;
  }

  static int OnResponse(void* context, const kelp_http_response* response) {
    auto* bridge = static_cast<SinkBridge*>(context);
    // Set before the callback is looked at, so a sink without on_response still counts as
    // answered.
    bridge->answered = true;
    if (!bridge->sink->on_response) return 0;
    return bridge->Keep([&] {
      return bridge->sink->on_response(HttpResponse{response->status, response->status_text, response->content_length,
                                                    response->etag, response->last_modified, response->content_range});
    });
  }

  static int OnBody(void* context, const void* data, size_t size) {
    auto* bridge = static_cast<SinkBridge*>(context);
    if (!bridge->sink->on_body) return 0;
    return bridge->Keep([&] { return bridge->sink->on_body(static_cast<const char*>(data), size); });
  }
};

}  // namespace

Status HttpClient::Get(const std::string& url, const HttpSink& sink) const { return Get(url, {}, sink, nullptr); }

Status HttpClient::Get(const std::string& url, const std::vector<std::string>& headers, const HttpSink& sink,
                       bool* may_pass) const {
  auto api = net::Api();
  if (!api.ok()) return api.error();
  std::vector<const char*> lines;
  // These pointers borrow from `headers`, which outlives the call; the strings are not copied.
  for (const std::string& header : headers) lines.push_back(header.c_str());
  const kelp_http_request request = {url.c_str(),
                                     lines.data(),
                                     lines.size(),
                                     proxy_.c_str(),
                                     timeout_ms_,
                                     stall_seconds_,
                                     accept_compressed_ ? 1 : 0,
                                     [] { return Interrupted(); }};
  SinkBridge bridge{&sink, std::nullopt};
  const kelp_http_sink c_sink = {&bridge, SinkBridge::OnResponse, SinkBridge::OnBody};
  char* error = nullptr;
  const int rc = (*api)->http_get(&request, &c_sink, &error);
  // Code 3 marks a failure that may pass on another try; like 1, it comes with an error text.
  if (may_pass != nullptr) *may_pass = rc == 3;
  if (rc == 1 || rc == 3) {
    errorx::Error failed = net::TakeError(error);
    // Once a response has arrived the server is reachable, so advice on reaching it would mislead,
    // for example after a cut body.
    const std::string hint = bridge.answered ? "" : UnreachableHint(url);
    return hint.empty() ? failed : errorx::Error(failed.Text() + "\n" + hint);
  }
  // A transfer stopped by the sink ends here, with the callback's own error and no hint.
  if (bridge.failure) return *bridge.failure;
  return {};
}

Result<HttpClient> GetHttpClient() {
  auto config = ReadConfig();
  if (!config.ok()) return config.error();
  // An empty proxy leaves the choice to the environment and needs no check, so the module is not
  // asked for here.
  if (!config->Proxy.empty()) {
    auto api = net::Api();
    if (!api.ok()) return api.error();
    char* error = nullptr;
    if ((*api)->check_url(config->Proxy.c_str(), &error) != 0) return net::TakeError(error);
  }
  return HttpClient(config->Proxy, SecondsFromEnv("KELP_TEST_STALL_SECONDS", kDefaultStallSeconds));
}

long IndexIdleSeconds() { return SecondsFromEnv("KELP_TEST_INDEX_IDLE_SECONDS", kIndexIdleSeconds); }

}  // namespace kelp
