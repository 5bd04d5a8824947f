// nginx serves the mirror over TLS with a certificate from a CA that the test
// made: kelp trusts it only when SSL_CERT_FILE or SSL_CERT_DIR names the CA.
#include <gtest/gtest.h>

#include <string>

#include "tests/fleet/private_ca.hpp"
#include "tests/fleet/servers.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

constexpr const char* kHost = "mirror.kelp.test";

class PrivateCaTest : public ::testing::Test {
 protected:
  PrivateCaTest() : ca_(MakePrivateCa(world_.scratch() / "ca", {kHost})) {
    PublishRelease(world_);
    const Nginx::Tls tls{ca_.certificate, ca_.key};
    nginx_ = std::make_unique<Nginx>(world_.mirror().port(), std::map<std::string, std::string>{}, &tls);
  }

  World world_;
  PrivateCa ca_;
  std::unique_ptr<Nginx> nginx_;
};

TEST_F(PrivateCaTest, TrustedThroughEitherVariable) {
  ASSERT_TRUE(nginx_->running());
  for (const auto& [variable, value] : {std::pair{"SSL_CERT_FILE", ca_.ca_file}, {"SSL_CERT_DIR", ca_.ca_dir}}) {
    SCOPED_TRACE(variable);
    const std::string home = world_.NewHome();
    auto env = world_.EnvAt(home, nginx_->url(""));
    env[variable] = value;
    world_.ExpectSearchAndInstall(kRelease, home, env);
  }
}

TEST_F(PrivateCaTest, WithoutTheCaOneLineSaysTheHostsCertificateIsNotTrusted) {
  ASSERT_TRUE(nginx_->running());
  // An unrelated bundle in SSL_CERT_FILE replaces the system's, and does not
  // add to what is trusted.
  const PrivateCa other = MakePrivateCa(world_.scratch() / "other-ca", {});
  for (const std::string& bundle : {std::string(), other.ca_file}) {
    SCOPED_TRACE(bundle.empty() ? "the system's CAs" : "another CA");
    for (const char* command : {"search", "install"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> args = {command};
      if (args[0] == "install") args.push_back(kRelease);
      auto env = world_.EnvAt(world_.NewHome(), nginx_->url(""));
      if (!bundle.empty()) env["SSL_CERT_FILE"] = bundle;
      const ProcessResult result = RunKelp(args, env);
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_TRUE(IsOneLine(result.err)) << result.err;
      EXPECT_NE(result.err.find("the certificate of 127.0.0.1 is not trusted"), std::string::npos) << result.err;
    }
  }
  EXPECT_EQ(world_.ArchiveBytesServed(kRelease), 0);
}

// The upstreams are https hosts: the mirror checks their certificates
// against the bundle it is given, and fails rather than pass on what it
// cannot trust. The TLS nginx of the fixture stands in for the upstream.
TEST_F(PrivateCaTest, TheMirrorChecksItsUpstreamsCertificate) {
  ASSERT_TRUE(nginx_->running());
  const PrivateCa other = MakePrivateCa(world_.scratch() / "other-ca", {});
  const std::string upstream = "https://localhost:" + std::to_string(nginx_->port());
  for (const auto& [bundle, trusted] : {std::pair{ca_.ca_file, true}, {other.ca_file, false}}) {
    SCOPED_TRACE(trusted ? "the upstream's CA" : "another CA");
    Nginx mirror(nginx_->port(), {{"https://UPSTREAM-INDEX", upstream},
                                  {"https://UPSTREAM-DOWNLOAD", upstream},
                                  {"/etc/ssl/certs/ca-certificates.crt", bundle}});
    ASSERT_TRUE(mirror.running());
    const std::string home = world_.NewHome();
    const ProcessResult install = RunKelp({"install", kRelease}, world_.EnvAt(home, mirror.url("")));
    if (trusted) {
      EXPECT_EQ(install.exit_code, 0) << install.err;
      EXPECT_EQ(world_.InstalledDifference(kRelease, home), "");
    } else {
      EXPECT_EQ(install.exit_code, 1);
      EXPECT_NE(mirror.ErrorLog().find("upstream SSL certificate verify error"), std::string::npos)
          << mirror.ErrorLog();
    }
  }
}

// The common corporate case: the private CA's server reached through an
// authenticating proxy named by HTTPS_PROXY, by a tunnel.
TEST_F(PrivateCaTest, ThroughTheProxyOfHttpsProxy) {
  ASSERT_TRUE(nginx_->running());
  Squid squid("builder", "s3cret-Pw", {kHost});
  ASSERT_TRUE(squid.running());
  const std::string base = std::string("https://") + kHost + ":" + std::to_string(nginx_->port());

  const std::string home = world_.NewHome();
  auto env = world_.EnvAt(home, base);
  env["SSL_CERT_FILE"] = ca_.ca_file;
  env["HTTPS_PROXY"] = squid.url("builder", "s3cret-Pw");
  const ProcessResult install = RunKelp({"install", kRelease}, env);
  EXPECT_EQ(install.exit_code, 0) << install.err;
  EXPECT_EQ(world_.InstalledDifference(kRelease, home), "");
  const std::vector<std::string> log = squid.AccessLog();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("CONNECT " + base.substr(8) + " builder"), std::string::npos) << log.back();

  env["HOME"] = world_.NewHome();
  env["HTTPS_PROXY"] = squid.url("builder", "wr0ng-Pw");
  const ProcessResult refused = RunKelp({"search"}, env);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(IsOneLine(refused.err)) << refused.err;
  EXPECT_NE(refused.err.find("407"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("builder:xxxxx@"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("wr0ng-Pw"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace kelp::testing
