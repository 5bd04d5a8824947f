// `kelp search` against the local mirror: the catalogue end to end, and the
// way its network failures reach the user.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "core/config/config.hpp"
#include "tests/support/index_copy.hpp"
#include "tests/support/mirror.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

class SearchE2E : public ::testing::Test {
 protected:
  static std::string Index() {
    return IndexJson({
        {"go1.23rc1", false, {IndexFile("go1.23rc1", kOs, kArch, "archive", 75000000)}},
        {"go1.22.3",
         true,
         {IndexFile("go1.22.3", "", "", "source"), IndexFile("go1.22.3", kOs, kArch, "archive", 68988925),
          IndexFile("go1.22.3", kOs == "windows" ? "linux" : "windows", kArch)}},
        {"go1.21.10", true, {IndexFile("go1.21.10", kOs, kArch, "archive", 66625195)}},
    });
  }

  void SetUp() override {
    world_.mirror().AddFile("dl/index.json", Index());
    env_ = world_.HomeEnv();
    env_["KELP_VERSION"] = world_.mirror().url("/dl/index.json");
  }

  void SetProxy(const std::string& proxy) { WriteFile(world_.ConfigFile(), "proxy = '" + proxy + "'\n"); }

  // A failed search: exit 1, nothing on standard output, and one line on
  // standard error that starts with want.
  void ExpectFailure(const std::string& want) {
    const ProcessResult result = RunKelp({"search"}, env_);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind(want, 0), 0u) << result.err;
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  }

  World world_;
  std::map<std::string, std::string> env_;
};

TEST_F(SearchE2E, ListsThisSystemsArchivesNewestFirst) {
  const ProcessResult stable = RunKelp({"search"}, env_);
  EXPECT_EQ(stable.exit_code, 0) << stable.err;
  EXPECT_EQ(stable.err, "");
  EXPECT_EQ(stable.out, "go1.22.3  \t   69 MB\ngo1.21.10 \t   67 MB\n");
  const ProcessResult all = RunKelp({"search", "--unstable", "--ascend", "-n", "-1"}, env_);
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.out, "go1.21.10 \t   67 MB\ngo1.22.3  \t   69 MB\ngo1.23rc1 \t   75 MB\n");
  const ProcessResult count = RunKelp({"search", "-c", "--unstable", "1.2[23]"}, env_);
  EXPECT_EQ(count.out, "2\n");
}

// search marks what is installed and the one in use, as list does, in its
// lines and its JSON; a search that finds nothing says so on standard
// error. It used to print nothing at all.
TEST_F(SearchE2E, MarksInstalledReleasesAndSaysWhenNothingMatches) {
  world_.Record({"go1.21.10", "go1.22.3", "go1.9.7"});
  world_.SetUse("go1.22.3");
  ProcessResult got = RunKelp({"search", "--unstable"}, env_);
  EXPECT_EQ(got.out, "go1.23rc1 \t   75 MB\ngo1.22.3  \t   69 MB (*)\ngo1.21.10 \t   67 MB (installed)\n");
  EXPECT_EQ(got.err, "");
  got = RunKelp({"search", "--json", "1.2[12]"}, env_);
  EXPECT_NE(got.out.find("\"sha256\": \"\", \"installed\": true, \"in_use\": true}"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("\"sha256\": \"\", \"installed\": true, \"in_use\": false}"), std::string::npos) << got.out;
  const struct {
    std::vector<std::string> args;
    std::string out, err;
  } empty[] = {
      {{"search", "rc"}, "", "No release matches rc; --unstable adds release candidates and betas\n"},
      {{"search", "--unstable", "1.99"}, "", "No release matches 1.99\n"},
      {{"search", "--json", "1.99"}, "[]\n", "No release matches 1.99; --unstable adds release candidates and betas\n"},
      {{"search", "-c", "1.99"}, "0\n", ""},
      {{"-s", "search", "1.99"}, "", ""},
  };
  for (const auto& c : empty) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    got = RunKelp(c.args, env_);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.exit_code, 0);
  }
  // The pattern is named as typed: it was "(1.2[)", kelp's grouping of it.
  got = RunKelp({"search", "1.2["}, env_);
  EXPECT_EQ(got.err, "error parsing regexp `1.2[`: missing ]: [\n");
  EXPECT_EQ(got.exit_code, 1);
}

TEST_F(SearchE2E, JsonFollowsTheSameFilters) {
  const std::string rc =
      "{\"version\": \"go1.23rc1\", \"stable\": false, \"size\": 75000000, \"filename\": "
      "\"go1.23rc1." +
      kOs + "-" + kArch + "." + platform::ArchiveExtension(kOs.c_str()) +
      "\", \"sha256\": \"\", \"installed\": false, \"in_use\": false}";
  const std::string v22 =
      "{\"version\": \"go1.22.3\", \"stable\": true, \"size\": 68988925, \"filename\": "
      "\"go1.22.3." +
      kOs + "-" + kArch + "." + platform::ArchiveExtension(kOs.c_str()) +
      "\", \"sha256\": \"\", \"installed\": false, \"in_use\": false}";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"search", "--json", "--unstable", "-n", "2"}, "[\n  " + rc + ",\n  " + v22 + "\n]\n"},
      {{"search", "--json", "--ascend", "1.2[23]"}, "[\n  " + v22 + "\n]\n"},
      {{"search", "--json", "nosuch"}, "[]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult result = RunKelp(c.args, env_);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}

// Each index URL has its own copy: after searches of one index, another
// URL that answers 404 once got the first one's copy, with exit 0.
TEST_F(SearchE2E, AnotherIndexURLNeverGetsThisOnesCopy) {
  ASSERT_EQ(RunKelp({"search"}, env_).exit_code, 0);
  env_["KELP_VERSION"] = world_.mirror().url("/missing");
  const ProcessResult offline = RunKelp({"search", "--offline"}, env_);
  EXPECT_EQ(offline.exit_code, 1);
  EXPECT_EQ(offline.out, "");
  EXPECT_EQ(offline.err, "no cached release index at " + world_.Shown(IndexCopy(world_.CacheDir(), env_)) +
                             ": run kelp search once with the network\n");
  ExpectFailure("read release index " + world_.mirror().url("/missing") + ": ");
  EXPECT_EQ(RunKelp({"__complete", "--", "install", ""}, env_).out.find("go1."), std::string::npos);
}

TEST_F(SearchE2E, TheCachedIndexServesWhenTheNetworkFails) {
  KELP_POSIX_ONLY("the words for a failed connection or transfer are libcurl's; WinHTTP's are its own (error 12029)");
  std::string cache = IndexCopy(world_.CacheDir(), env_);
  const ProcessResult none = RunKelp({"search", "--offline"}, env_);
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "no cached release index at " + cache + ": run kelp search once with the network\n");

  const ProcessResult live = RunKelp({"search", "--unstable"}, env_);
  ASSERT_EQ(live.exit_code, 0) << live.err;
  ASSERT_TRUE(Exists(cache));
  // Three hours old.
  const struct timeval old[2] = {{time(nullptr) - 3 * 3600 - 5, 0}, {time(nullptr) - 3 * 3600 - 5, 0}};
  ASSERT_EQ(::utimes(cache.c_str(), old), 0);

  // An index URL that no longer answers, with the copy it gave.
  env_["KELP_VERSION"] = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/dl/?mode=json";
  const std::string fetched = cache;
  cache = IndexCopy(world_.CacheDir(), env_);
  ASSERT_EQ(::rename(fetched.c_str(), cache.c_str()), 0);
  const ProcessResult offline = RunKelp({"search", "--offline", "--unstable"}, env_);
  EXPECT_EQ(offline.exit_code, 0) << offline.err;
  EXPECT_EQ(offline.out, live.out);
  EXPECT_EQ(offline.err, "using the release index of " + env_["KELP_VERSION"] + " cached 3 hours ago\n");

  const ProcessResult fallback = RunKelp({"search", "--unstable"}, env_);
  EXPECT_EQ(fallback.exit_code, 0) << fallback.err;
  EXPECT_EQ(fallback.out, live.out);
  EXPECT_EQ(fallback.err.rfind("fetch " + env_["KELP_VERSION"] + ": Failed to connect to 127.0.0.1 port ", 0), 0u)
      << fallback.err;
  EXPECT_NE(fallback.err.find("\nusing the release index of " + env_["KELP_VERSION"] + " cached 3 hours ago\n"),
            std::string::npos)
      << fallback.err;
  EXPECT_EQ(RunKelp({"-s", "search"}, env_).err, "");

  const ProcessResult install = RunKelp({"install", "1.22.3"}, env_);
  EXPECT_EQ(install.exit_code, 1) << "digests from an old copy are never trusted";
  EXPECT_EQ(install.err.rfind("fetch " + env_["KELP_VERSION"] + ": ", 0), 0u) << install.err;

  WriteFile(cache, "[{\"version\": ");
  const ProcessResult broken = RunKelp({"search", "--offline"}, env_);
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_EQ(broken.err.rfind("read release index " + cache + ": ", 0), 0u) << broken.err;
}

TEST_F(SearchE2E, AnUnreachableDefaultIndexGetsAHint) {
  KELP_POSIX_ONLY("the words for a failed connection or transfer are libcurl's; WinHTTP's are its own (error 12029)");
  env_.erase("KELP_VERSION");
  SetProxy("http://127.0.0.1:" + std::to_string(ClosedPort()));
  const ProcessResult result = RunKelp({"search"}, env_);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  const size_t hint = result.err.find('\n') + 1;
  EXPECT_EQ(
      result.err.rfind("fetch " + std::string(config::kDefaultListAPI) + ": Failed to connect to 127.0.0.1 port ", 0),
      0u)
      << result.err;
  EXPECT_EQ(result.err.substr(hint),
            "hint: to go through a proxy, run kelp config -w proxy=http://HOST:PORT (or set HTTPS_PROXY); for another "
            "index, kelp config -w listapi=URL (or set KELP_VERSION)\n");
}

TEST_F(SearchE2E, AnUnreachableIndexNamesItsURL) {
  KELP_POSIX_ONLY("the words for a failed connection or transfer are libcurl's; WinHTTP's are its own (error 12029)");
  env_["KELP_VERSION"] = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/dl/?mode=json";
  ExpectFailure("fetch " + env_["KELP_VERSION"] + ": Failed to connect to 127.0.0.1 port ");
}

TEST_F(SearchE2E, ThePasswordOfTheIndexURLIsNeverShown) {
  env_["KELP_VERSION"] = world_.mirror().url_with_password("/dl/index.json?cut=50", "kelp", "hunter2");
  ExpectFailure("fetch " + world_.mirror().url_with_password("/dl/index.json?cut=50", "kelp", "xxxxx") +
                ": transfer closed with ");
  env_["KELP_VERSION"] = world_.mirror().url_with_password("/missing", "kelp", "hunter2");
  ExpectFailure("read release index " + world_.mirror().url_with_password("/missing", "kelp", "xxxxx") + ": ");
}

TEST_F(SearchE2E, AnAnswerThatIsNoIndex) {
  struct Case {
    std::string path, want, why;
  } cases[] = {
      {"/missing", "server answered 404 Not Found", "an HTML 404 page"},
      {"/dl/index.json?status=503", "server answered 503 Service Unavailable", "an HTML 503 page"},
      {"/dl/index.json?code=404", "server answered 404 Not Found", "a 404 with an index for its body"},
      {"/dl/index.json?head=200", "", "a document cut short"},
      {"/_fault/negative-size", "field \"size\": ", "a negative size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    env_["KELP_VERSION"] = world_.mirror().url(c.path);
    ExpectFailure("read release index " + world_.mirror().url(c.path) + ": " + c.want);
  }
}

TEST_F(SearchE2E, ABrokenTransfer) {
  KELP_POSIX_ONLY("the words for a failed connection or transfer are libcurl's; WinHTTP's are its own (error 12029)");
  struct Case {
    std::string path, want, why;
  } cases[] = {
      {"/dl/index.json?cut=100", "transfer closed with ", "a body cut short of its length"},
      {"/dl/index.json?reset=1", "Recv failure: Connection reset by peer", "a connection reset"},
      {"/dl/index.json?redirect=11", "stopped after 10 redirects", "too many redirects"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    env_["KELP_VERSION"] = world_.mirror().url(c.path);
    ExpectFailure("fetch " + world_.mirror().url(c.path) + ": " + c.want);
  }
}

TEST_F(SearchE2E, AStalledIndex) {
  env_["KELP_INDEX_WAIT_SECONDS"] = "1";
  env_["KELP_VERSION"] = world_.mirror().url("/dl/index.json?stall=60");
  ExpectFailure("download stalled: no data received for 1 seconds from " + env_["KELP_VERSION"]);
}

// Over https, with the mirror's own certificate trusted for the run.
class HttpsSearchE2E : public SearchE2E {
 protected:
  void SetUp() override {
    SearchE2E::SetUp();
    https_.AddFile("dl/index.json", Index());
    env_["SSL_CERT_FILE"] = https_.certificate();
  }

  Mirror https_{0, Mirror::Scheme::kHttps};
};

// Refused before any index is cached, which a later failure would fall back to.
TEST_F(HttpsSearchE2E, ARedirectFromHttpsToHttpIsRefused) {
  KELP_POSIX_ONLY(
      "the suite's CA is in no store Wine reads: its WinHTTP completes the handshake, fails the certificate (12045) "
      "and "
      "reports 12157");
  const std::string plain = world_.mirror().url("/dl/index.json");
  env_["KELP_VERSION"] = https_.url("/dl/index.json?goto=" + plain);
  ExpectFailure("fetch " + env_["KELP_VERSION"] + ": refused a redirect from https to " + plain + "\n");
  env_["KELP_VERSION"] = https_.url("/dl/index.json?redirect=1");
  const ProcessResult secure = RunKelp({"search", "-c"}, env_);
  EXPECT_EQ(secure.out, "2\n") << "https to https is followed: " << secure.err;
}

// The request line a proxy gets; WinHTTP under Wine names the default port.
const std::vector<std::string> kProxiedIndex = {kTargetWindows
                                                    ? "GET http://index.kelp.invalid:80/dl/index.json HTTP/1.1"
                                                    : "GET http://index.kelp.invalid/dl/index.json HTTP/1.1"};

TEST_F(SearchE2E, TheConfiguredProxyCarriesEveryRequest) {
  Mirror proxy(world_.mirror().port());
  SetProxy(proxy.url(""));
  env_["NO_PROXY"] = "*";
  env_["KELP_VERSION"] = "http://index.kelp.invalid/dl/index.json";
  const ProcessResult result = RunKelp({"search", "-c"}, env_);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "2\n");
  EXPECT_EQ(proxy.ProxiedRequests(), kProxiedIndex);
}

TEST_F(SearchE2E, TheEnvironmentsProxyUnlessLoopback) {
  Mirror proxy(world_.mirror().port());
  env_["http_proxy"] = proxy.url("");
  const ProcessResult direct = RunKelp({"search", "-c"}, env_);
  EXPECT_EQ(direct.out, "2\n") << direct.err;
  EXPECT_TRUE(proxy.ProxiedRequests().empty()) << "loopback goes direct";
  env_["KELP_VERSION"] = "http://index.kelp.invalid/dl/index.json";
  const ProcessResult proxied = RunKelp({"search", "-c"}, env_);
  EXPECT_EQ(proxied.out, "2\n") << proxied.err;
  EXPECT_EQ(proxy.ProxiedRequests(), kProxiedIndex);
}

TEST_F(SearchE2E, ARefusedProxy) {
  KELP_POSIX_ONLY("the words for a failed connection or transfer are libcurl's; WinHTTP's are its own (error 12029)");
  SetProxy("http://127.0.0.1:" + std::to_string(ClosedPort()));
  ExpectFailure("fetch " + env_["KELP_VERSION"] + ": Failed to connect to 127.0.0.1 port ");
}

TEST_F(SearchE2E, AMalformedProxyStopsBeforeAnyRequest) {
  Mirror proxy(world_.mirror().port());
  SetProxy("http://kelp:hunter2@127.0.0.1:" + std::to_string(proxy.port()) + "x");
  ExpectFailure("parse \"http://kelp:xxxxx@127.0.0.1:" + std::to_string(proxy.port()) +
                "x\": Port number was not a decimal number between 0 and 65535");
  EXPECT_TRUE(proxy.ProxiedRequests().empty());
}

}  // namespace
}  // namespace kelp::testing
