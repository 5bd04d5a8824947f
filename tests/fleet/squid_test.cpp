// Squid as the authenticating forward proxy of a corporate network. The
// origin's host name resolves only inside Squid, so whatever succeeds went
// through it.
#include <gtest/gtest.h>

#include <string>

#include "tests/fleet/servers.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

// The name is used in the index URL, in Squid's hosts file and in NO_PROXY, so the tests hold only
// while all three take it from here.
constexpr const char* kHost = "mirror.kelp.test";
constexpr const char* kUser = "builder";
constexpr const char* kPassword = "s3cret-Pw";

// Googletest builds a new fixture for each test, so each test has its own Squid with its own
// access log, and the request counts start from zero.
class SquidProxy : public ::testing::Test {
 protected:
  // Both members are built before this body runs. A Squid that did not start has only recorded a
  // failure by then, which is why each test first asserts that it is running.
  SquidProxy() { PublishRelease(world_); }

  std::string Base() const { return std::string("http://") + kHost + ":" + std::to_string(world_.mirror().port()); }
  std::map<std::string, std::string> Env(const std::string& home) const { return world_.EnvAt(home, Base()); }
  // Requests that Squid let through for the user: "TCP_MISS/200 GET http://..."
  int AllowedRequests() const {
    int count = 0;
    for (const std::string& line : squid_.AccessLog())
      count +=
          line.find("/200 ") != std::string::npos && line.find(std::string(" ") + kUser + " ") != std::string::npos;
    return count;
  }

  void ExpectSearchAndInstall(const std::string& home, const std::map<std::string, std::string>& env) {
    world_.ExpectSearchAndInstall(kRelease, home, env);
    // A lower bound, so further successful requests do not fail the test.
    EXPECT_GE(AllowedRequests(), 3) << "index twice and the archive, through the proxy";
  }

  World world_;
  // Declared after world_, so it is destroyed first and Squid stops while the mirror still exists.
  Squid squid_{kUser, kPassword, {kHost}};
};

TEST_F(SquidProxy, TheConfiguredProxyWithItsPassword) {
  ASSERT_TRUE(squid_.running());
  const std::string home = world_.NewHome();
  const auto env = Env(home);
  // The setting is written under the same environment that the later commands get, so they find it
  // in this home.
  const ProcessResult set = RunKelp({"config", "-w", "proxy=" + squid_.url(kUser, kPassword)}, env);
  ASSERT_EQ(set.exit_code, 0) << set.err;
  ExpectSearchAndInstall(home, env);
}

TEST_F(SquidProxy, TheEnvironmentsProxyWithItsPassword) {
  ASSERT_TRUE(squid_.running());
  const std::string home = world_.NewHome();
  auto env = Env(home);
  env["HTTP_PROXY"] = squid_.url(kUser, kPassword);
  ExpectSearchAndInstall(home, env);
}

TEST_F(SquidProxy, AWrongPasswordIsOneLineWith407AndNoPassword) {
  ASSERT_TRUE(squid_.running());
  const std::string wrong = "wr0ng-Pw";
  for (const bool configured : {true, false}) {
    SCOPED_TRACE(configured ? "configured proxy" : "HTTP_PROXY");
    // A new home for each pass keeps the proxy configured in the first from reaching the second,
    // which must rely on HTTP_PROXY alone.
    const std::string home = world_.NewHome();
    auto env = Env(home);
    if (configured)
      ASSERT_EQ(RunKelp({"config", "-w", "proxy=" + squid_.url(kUser, wrong)}, env).exit_code, 0);
    else
      env["HTTP_PROXY"] = squid_.url(kUser, wrong);
    for (const char* command : {"search", "install"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> args = {command};
      if (args[0] == "install") args.push_back(kRelease);
      const ProcessResult result = RunKelp(args, env);
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_TRUE(IsOneLine(result.err)) << result.err;
      EXPECT_NE(result.err.find("407"), std::string::npos) << result.err;
      // The message still names the user, with the password masked as xxxxx.
      EXPECT_NE(result.err.find(std::string(kUser) + ":xxxxx@"), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find(wrong), std::string::npos) << result.err;
      EXPECT_EQ(result.out.find(wrong), std::string::npos) << result.out;
    }
  }
  // Covers all four runs, two commands for each way of setting the proxy, since they share one
  // log.
  EXPECT_EQ(AllowedRequests(), 0);
}

// The origin's name is known to Squid alone: going direct, kelp cannot even
// resolve it, and Squid never hears of the request.
TEST_F(SquidProxy, NoProxyGoesDirect) {
  ASSERT_TRUE(squid_.running());
  auto env = Env(world_.NewHome());
  env["HTTP_PROXY"] = squid_.url(kUser, kPassword);
  // The host comes second, after a comma and a space, so the match depends on reading the whole
  // list and ignoring the space.
  env["NO_PROXY"] = std::string("example.com, ") + kHost;
  const ProcessResult result = RunKelp({"search"}, env);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find(kHost), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("through proxy"), std::string::npos) << result.err;
  for (const std::string& line : squid_.AccessLog()) EXPECT_EQ(line.find(kHost), std::string::npos) << line;
}

}  // namespace
}  // namespace kelp::testing
