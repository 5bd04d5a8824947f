/*
 * Builds the HttpClient from the configuration and reads the time limits, each of which an
 * environment variable can replace. GetHttpClient checks the proxy before it makes the client, so
 * a refused one returns an error and no client.
 */
#include "core/net/module.hpp"

#include <cstdlib>

#include "core/config/config.hpp"
#include "core/platform/environment.hpp"

namespace kelp::net {

using errorx::Result;
using errorx::Status;

namespace {

constexpr long kDefaultStallSeconds = 60;
constexpr long kIndexIdleSeconds = 10;
constexpr long kIndexDeadlineSeconds = 60;

// A positive count of seconds from a documented environment setting, else
// the default.
long SecondsFromEnv(const char* name, long fallback) {
  const char* value = platform::GetEnv(name);
  if (value == nullptr || *value == '\0') return fallback;
  char* end = nullptr;
  const long seconds = std::strtol(value, &end, 10);
  // Only a whole positive number counts: "30" gives 30, while "30s" and "abc" leave end on a
  // letter and "0" fails the sign test, so all three give the fallback.
  return *end == '\0' && seconds > 0 ? seconds : fallback;
}

}  // namespace

Status HttpClient::Get(const std::string& url, const HttpSink& sink) const { return Get(url, {}, sink); }

Result<HttpClient> GetHttpClient() {
  KELP_TRY_ASSIGN(config, config::ReadConfig());
  if (!config->Proxy.empty()) KELP_TRY(CheckUrl(config->Proxy));
  KELP_TRY(config::CheckProxy(*config));
  return HttpClient(config->Proxy, SecondsFromEnv("KELP_STALL_SECONDS", kDefaultStallSeconds));
}

long IndexIdleSeconds() { return SecondsFromEnv("KELP_INDEX_WAIT_SECONDS", kIndexIdleSeconds); }

long IndexDeadlineSeconds() { return SecondsFromEnv("KELP_INDEX_DEADLINE_SECONDS", kIndexDeadlineSeconds); }

}  // namespace kelp::net
