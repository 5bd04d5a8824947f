/*
 * Drives GetHttpClient and HttpClient::Get against a test mirror that serves one small file. The
 * fixture points HOME at a temporary directory and clears variables that could change the results,
 * so a client is built from the settings file the test wrote there. The first tests look at the
 * limits and the proxy, the later ones at what passes from a transfer to the sink and back as an
 * error.
 */
#include "core/net/module.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/config/config.hpp"
#include "tests/support/mirror.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::net {
namespace {

using errorx::Status;
using testing::Mirror;
using testing::ScopedEnv;
using testing::TempDir;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("HOME", home_.path());
    // An inherited KELP_STALL_SECONDS would displace the 60 seconds that the first test expects,
    // and a proxy variable could send the mirror's requests elsewhere.
    for (const char* name : {"SUDO_USER", "KELP_STALL_SECONDS", "HTTP_PROXY", "http_proxy"}) env_.Unset(name);
    mirror_.AddFile("file", "contents");
  }

  HttpClient Client() {
    auto client = GetHttpClient();
    EXPECT_TRUE(client.ok()) << client.error().Text();
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded above and
    // a bare client lets the test run on.
    return client.ok() ? *client : HttpClient("", 0);
  }

  ScopedEnv env_;
  TempDir home_;
  Mirror mirror_;
};

TEST_F(HttpClientTest, TenSecondsOverallAndAMinuteOfSilence) {
  const HttpClient client = Client();
  EXPECT_EQ(client.timeout_ms(), 10000);
  EXPECT_EQ(client.stall_seconds(), 60);
  EXPECT_EQ(client.proxy(), "");
}

TEST_F(HttpClientTest, TestsMayShortenTheStallLimit) {
  // Only a whole positive number counts: "3s" gives 60 rather than 3, and zero, negative or empty
  // values fall back the same way.
  struct Case {
    std::string value;
    long want;
  } cases[] = {{"2", 2}, {"0", 60}, {"-5", 60}, {"abc", 60}, {"3s", 60}, {"", 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    env_.Set("KELP_STALL_SECONDS", c.value);
    EXPECT_EQ(Client().stall_seconds(), c.want);
  }
}

TEST_F(HttpClientTest, TakesTheProxyOfTheSettings) {
  config::Config config;
  config.Proxy = "http://proxy.example.com:3128";
  ASSERT_TRUE(config::WriteConfig(config).ok());
  EXPECT_EQ(Client().proxy(), "http://proxy.example.com:3128");
  // The bracket opens an IPv6 host and is never closed. WriteConfig stores it all the same, so the
  // error comes from building the client.
  config.Proxy = "http://[proxy";
  ASSERT_TRUE(config::WriteConfig(config).ok());
  auto client = GetHttpClient();
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error().Text().rfind("parse \"http://[proxy\": ", 0), 0u) << client.error().Text();
  // Parsed as a relative URL, it reached the first request.
  config.Proxy = "bogus";
  ASSERT_TRUE(config::WriteConfig(config).ok());
  EXPECT_EQ(GetHttpClient().error().Text(),
            "invalid proxy in " + (home_ / ".kelp/config.toml") + ": \"bogus\" is not an http or https URL");
}

TEST_F(HttpClientTest, AnUnreadableSettingsFileIsItsError) {
  testing::WriteFile(home_ / ".kelp/config.toml", "proxy = [");
  auto client = GetHttpClient();
  ASSERT_FALSE(client.ok());
  EXPECT_NE(client.error().Text().find("config.toml"), std::string::npos) << client.error().Text();
}

TEST_F(HttpClientTest, DeliversTheResponseAndTheBody) {
  HttpResponse seen;
  std::string body;
  HttpSink sink;
  sink.on_response = [&](const HttpResponse& response) {
    seen = response;
    return Status();
  };
  sink.on_body = [&](const char* data, size_t size) {
    body.append(data, size);
    return Status();
  };
  ASSERT_TRUE(Client().Get(mirror_.url("/file"), sink).ok());
  EXPECT_EQ(seen.status, 200);
  EXPECT_EQ(seen.status_text, "200 OK");
  EXPECT_EQ(seen.content_length, 8);
  EXPECT_EQ(body, "contents");
}

TEST_F(HttpClientTest, ASinksFailureIsTheResult) {
  // A null callback accepts what it would have received. The texts come back as the sink made
  // them, so Plainf's has no "error: " in front, and the thrown exception is reduced to its
  // what().
  struct Case {
    HttpSink sink;
    std::string want, why;
  } cases[] = {
      {{[](const HttpResponse& r) { return errorx::Errorf("download failed: %s", r.status_text.c_str()); }, nullptr},
       "error: download failed: 200 OK",
       "refused response"},
      {{nullptr, [](const char*, size_t) { return errorx::Plainf("disk full"); }}, "disk full", "refused body"},
      {{nullptr, [](const char*, size_t) -> Status { throw std::runtime_error("no memory"); }},
       "no memory",
       "thrown in the sink"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Status status = Client().Get(mirror_.url("/file"), c.sink);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().Text(), c.want);
  }
}

TEST_F(HttpClientTest, TheTimeLimitReachesTheTransfer) {
  HttpClient client = Client();
  // Far below the client's 60-second stall limit, so the overall limit is the one that ends this
  // transfer.
  client.SetTimeoutMs(200);
  const std::string url = mirror_.url("/file?stall=60");
  Status status = client.Get(url, HttpSink());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Text().rfind("fetch " + url + ": Operation timed out", 0), 0u) << status.error().Text();
}

}  // namespace
}  // namespace kelp::net
