// Transfers that keep breaking during `kelp install`, however often they
// are retried: a body cut short, a reset, a stall (each from a server that
// ignores Range, so no retry gets further), too many redirects, a dead
// proxy. Each ends the run with exit 1 and one line on standard error that
// names the URL with its password hidden, standard output holds only tips,
// and nothing is left under the archive's name.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

constexpr const char* kVersion = "go1.22.3";
constexpr const char* kPassword = "hunter2";
constexpr const char* kProxyPassword = "s3cret";

class ServerFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.Publish(BigRelease(world_.scratch(), kVersion)); }

  // The mirror with a user and password, as a configured mirror may carry them.
  std::string MirrorWithPassword(const std::string& query) const {
    return world_.mirror().url_with_password("/go/" + query, "kelp", kPassword);
  }
  // The archive's URL as an error shows it.
  std::string ShownURL(const std::string& query) const {
    return "http://kelp:xxxxx@127.0.0.1:" + std::to_string(world_.mirror().port()) + "/go/" +
           world_.Published(kVersion).filename + query;
  }

  // One failed install: exit 1, one line on standard error that starts with
  // `want` (or is `want` when that ends the line), tips only on standard
  // output, no password anywhere, and nothing left behind. Returns the line.
  std::string ExpectCleanFailure(const std::map<std::string, std::string>& env, const std::string& want) {
    const std::string store_before = ReadFile(world_.StoreFile());
    const ProcessResult result = RunKelp({"install", kVersion}, env);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(IsOneLine(result.err)) << result.err;
    if (!want.empty() && want.back() == '\n')
      EXPECT_EQ(result.err, want);
    else
      EXPECT_EQ(result.err.rfind(want, 0), 0u) << result.err;
    EXPECT_EQ(Joined(StrayOutput(result.out)), "") << result.out;
    for (const char* secret : {kPassword, kProxyPassword})
      EXPECT_EQ((result.out + result.err).find(secret), std::string::npos) << result.out << result.err;
    EXPECT_FALSE(Exists(world_.CachedArchive(kVersion)));
    EXPECT_FALSE(Exists(world_.VersionDir(kVersion)));
    EXPECT_EQ(Joined(world_.Temporaries()), "");
    EXPECT_EQ(ReadFile(world_.StoreFile()), store_before);
    EXPECT_EQ(Joined(world_.Violations()), "");
    return result.err;
  }

  World world_;
};

TEST_F(ServerFaultTest, BrokenTransfersGiveOneLineAndLeaveNothing) {
  struct Case {
    std::string name;
    std::string query;
    std::map<std::string, std::string> env;
    std::string want;
  } cases[] = {
      {"a body shorter than announced",
       "?cut=100000&norange=1",
       {},
       "fetch " + ShownURL("?cut=100000&norange=1") + ": transfer closed"},
      {"a connection reset mid-body", "?reset=1&norange=1", {}, "fetch " + ShownURL("?reset=1&norange=1") + ": "},
      {"a stall",
       "?stall=30&norange=1",
       {{"KELP_STALL_SECONDS", "1"}},
       "download stalled: no data received for 1 seconds from " + ShownURL("?stall=30&norange=1") + "\n"},
      {"11 redirects", "?redirect=11", {}, "fetch " + ShownURL("?redirect=11") + ": stopped after 10 redirects\n"},
      {"a short body announced as whole", "?head=100000", {}, "error: sha256 hash check failed for "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = world_.Env();
    env["KELP_MIRROR"] = MirrorWithPassword(c.query);
    for (const auto& [name, value] : c.env) env[name] = value;
    ExpectCleanFailure(env, c.want);
  }
}

TEST_F(ServerFaultTest, TenRedirectsAreFollowed) {
  auto env = world_.Env();
  env["KELP_MIRROR"] = MirrorWithPassword("?redirect=10");
  const ProcessResult result = RunKelp({"install", kVersion}, env);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Joined(StrayOutput(result.out)), "") << result.out;
  EXPECT_EQ(Joined(world_.Violations()), "");
  EXPECT_EQ(world_.ReadState().records.count(kVersion), 1u);
}

TEST_F(ServerFaultTest, ADeadProxyFromTheEnvironment) {
  // The environment's proxy carries requests to other hosts than loopback:
  // the index is fetched direct, the archive through the dead proxy.
  const std::string port = std::to_string(ClosedPort());
  const std::string proxy = "http://proxy:" + std::string(kProxyPassword) + "@127.0.0.1:" + port;
  for (const char* variable : {"HTTP_PROXY", "http_proxy"}) {
    SCOPED_TRACE(variable);
    auto env = world_.Env();
    env["KELP_MIRROR"] = "http://kelp:" + std::string(kPassword) + "@mirror.kelp.invalid/go/";
    env[variable] = proxy;
    const std::string err = ExpectCleanFailure(env, "fetch http://kelp:xxxxx@mirror.kelp.invalid/go/" +
                                                        world_.Published(kVersion).filename +
                                                        ": Failed to connect to 127.0.0.1 port " + port);
    EXPECT_NE(err.find(" (through proxy http://proxy:xxxxx@127.0.0.1:" + port + ")\n"), std::string::npos) << err;
  }
}

TEST_F(ServerFaultTest, ADeadConfiguredProxy) {
  const std::string port = std::to_string(ClosedPort());
  const std::string proxy = "http://proxy:" + std::string(kProxyPassword) + "@127.0.0.1:" + port;
  ASSERT_EQ(world_.Kelp({"config", "-w", "proxy=" + proxy}).exit_code, 0);
  auto env = world_.Env();
  env["KELP_MIRROR"] = MirrorWithPassword("");
  // The configured proxy carries every request, the index's first.
  const std::string err = ExpectCleanFailure(
      env, "fetch " + world_.mirror().url("/dl/index.json") + ": Failed to connect to 127.0.0.1 port " + port);
  EXPECT_NE(err.find(" (through proxy http://proxy:xxxxx@127.0.0.1:" + port + ")\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace kelp::testing
