#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/module/module_parts.hpp"
#include "tests/support/mirror.hpp"
#include "tests/support/scoped_env.hpp"

namespace kelp::net_module {
namespace {

using kelp::testing::ClosedPort;
using kelp::testing::Mirror;
using kelp::testing::ScopedEnv;

struct Fetched {
  int rc = -1;
  std::string etag;
  std::string content_range;
  std::string error;
  int responses = 0;
  long status = 0;
  std::string status_text;
  int64_t content_length = -2;
  std::string body;
  bool stop_at_response = false;
  bool fail_body = false;
  std::vector<const char*> headers;
};

struct Options {
  std::string proxy;
  long timeout_ms = 20000;
  long stall_seconds = 0;
  bool accept_compressed = false;
  bool stop_at_response = false;
  bool fail_body = false;
  std::vector<const char*> headers;
};

Fetched Fetch(const std::string& url, const Options& options = {}) {
  Fetched fetched;
  fetched.stop_at_response = options.stop_at_response;
  fetched.fail_body = options.fail_body;
  const kelp_http_request request = {url.c_str(),
                                     options.headers.data(),
                                     options.headers.size(),
                                     options.proxy.c_str(),
                                     options.timeout_ms,
                                     options.stall_seconds,
                                     options.accept_compressed ? 1 : 0,
                                     nullptr};
  kelp_http_sink sink;
  sink.context = &fetched;
  sink.on_response = [](void* context, const kelp_http_response* response) {
    auto* f = static_cast<Fetched*>(context);
    ++f->responses;
    f->status = response->status;
    f->status_text = response->status_text;
    f->content_length = response->content_length;
    f->etag = response->etag;
    f->content_range = response->content_range;
    return f->stop_at_response ? 1 : 0;
  };
  sink.on_body = [](void* context, const void* data, size_t size) {
    auto* f = static_cast<Fetched*>(context);
    f->body.append(static_cast<const char*>(data), size);
    return f->fail_body ? 1 : 0;
  };
  char* error = nullptr;
  fetched.rc = HttpGet(&request, &sink, &error);
  if (error != nullptr) {
    fetched.error = error;
    std::free(error);
  }
  return fetched;
}

std::string Payload() {
  std::string data;
  for (int i = 0; data.size() < 300000; ++i) data += std::to_string(i) + ",";
  return data;
}

class HttpGetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy"})
      env_.Unset(name);
    mirror_.AddFile("data.bin", payload_);
    mirror_.AddFile("empty", "");
  }

  ScopedEnv env_;
  Mirror mirror_;
  const std::string payload_ = Payload();
};

TEST_F(HttpGetTest, StreamsTheBodyAfterOneResponse) {
  const Fetched f = Fetch(mirror_.url("/data.bin"));
  ASSERT_EQ(f.rc, 0) << f.error;
  EXPECT_EQ(f.responses, 1);
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.status_text, "200 OK");
  EXPECT_EQ(f.content_length, static_cast<int64_t>(payload_.size()));
  EXPECT_EQ(f.body, payload_);
}

TEST_F(HttpGetTest, AnEmptyBodyStillHasItsResponse) {
  const Fetched f = Fetch(mirror_.url("/empty"));
  ASSERT_EQ(f.rc, 0) << f.error;
  EXPECT_EQ(f.responses, 1);
  EXPECT_EQ(f.status_text, "200 OK");
  EXPECT_EQ(f.content_length, 0);
  EXPECT_EQ(f.body, "");
}

TEST_F(HttpGetTest, StatusTextOfTheFinalResponse) {
  struct Case {
    std::string path;
    long status;
    std::string want, why;
  } cases[] = {
      {"/missing", 404, "404 Not Found", "missing file"},
      {"/data.bin?status=500", 500, "500 Internal Server Error", "server error"},
      {"/data.bin?status=404&reason=Gone%20Fishing", 404, "404 Gone Fishing", "the server's own reason"},
      {"/data.bin?status=418&reason=", 418, "418 I'm a teapot", "no reason: the standard one"},
      {"/data.bin?status=599&reason=", 599, "599", "no reason and no standard one"},
      {"/data.bin?redirect=3&status=403", 403, "403 Forbidden", "after redirects, the last response's"},
      {"/data.bin?redirect=1", 200, "200 OK", "a redirect to the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const Fetched f = Fetch(mirror_.url(c.path));
    ASSERT_EQ(f.rc, 0) << f.error;
    EXPECT_EQ(f.responses, 1);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.status_text, c.want);
  }
}

TEST_F(HttpGetTest, FollowsTenRedirectsButNotEleven) {
  const Fetched ten = Fetch(mirror_.url("/data.bin?redirect=10"));
  ASSERT_EQ(ten.rc, 0) << ten.error;
  EXPECT_EQ(ten.status, 200);
  EXPECT_EQ(ten.body, payload_) << "no redirect body mixed in";
  const std::string url = mirror_.url("/data.bin?redirect=11");
  const Fetched eleven = Fetch(url);
  EXPECT_EQ(eleven.rc, 1);
  EXPECT_EQ(eleven.error, "fetch " + url + ": stopped after 10 redirects");
  EXPECT_EQ(eleven.responses, 0);
}

TEST_F(HttpGetTest, ABodyWithoutLengthArrivesWhole) {
  for (const char* mode : {"chunked", "close"}) {
    SCOPED_TRACE(mode);
    const Fetched f = Fetch(mirror_.url(std::string("/data.bin?nolength=") + mode));
    ASSERT_EQ(f.rc, 0) << f.error;
    EXPECT_EQ(f.content_length, -1);
    EXPECT_EQ(f.body, payload_);
  }
}

TEST_F(HttpGetTest, ACompressedBodyArrivesDecodedWithoutALength) {
  Options options;
  options.accept_compressed = true;
  const Fetched f = Fetch(mirror_.url("/data.bin?gzip=1"), options);
  ASSERT_EQ(f.rc, 0) << f.error;
  EXPECT_EQ(f.content_length, -1) << "the announced length is the compressed one";
  EXPECT_EQ(f.body, payload_);
}

// An archive's digest is of its bytes as stored: they must arrive unchanged.
TEST_F(HttpGetTest, WithoutCompressionTheBytesArriveAsSent) {
  struct Case {
    std::string query, why;
  } cases[] = {
      {"?gzip=1", "a server that compresses when offered: nothing is offered"},
      {"?encoding=x-gzip", "a body labelled as compressed: it is not decoded"},
      {"?encoding=identity", "labelled as it is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const Fetched f = Fetch(mirror_.url("/data.bin" + c.query));
    ASSERT_EQ(f.rc, 0) << f.error;
    EXPECT_EQ(f.content_length, static_cast<int64_t>(payload_.size()));
    EXPECT_TRUE(f.body == payload_) << "got " << f.body.size() << " bytes";
  }
}

TEST_F(HttpGetTest, BrokenTransfersAreErrorsNamingTheURL) {
  struct Case {
    std::string path, want, why;
  } cases[] = {
      {"/data.bin?cut=1000", "transfer closed with 299", "body cut short of its length"},
      {"/data.bin?reset=1", "Connection reset by peer", "connection reset mid-body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string url = mirror_.url(c.path);
    const Fetched f = Fetch(url);
    EXPECT_EQ(f.rc, 3) << "another try may succeed";
    EXPECT_EQ(f.error.rfind("fetch " + url + ": ", 0), 0u) << f.error;
    EXPECT_NE(f.error.find(c.want), std::string::npos) << f.error;
  }
}

TEST_F(HttpGetTest, UnreachableHostNamesTheURLWithoutPassword) {
  const std::string url = "http://kelp:secret@127.0.0.1:" + std::to_string(ClosedPort()) + "/dl";
  const Fetched f = Fetch(url);
  EXPECT_EQ(f.rc, 3);
  const std::string shown = "http://kelp:xxxxx@127.0.0.1:" + url.substr(url.rfind(':') + 1);
  EXPECT_EQ(f.error.rfind("fetch " + shown + ": ", 0), 0u) << f.error;
  EXPECT_NE(f.error.find("onnect"), std::string::npos) << f.error;
  EXPECT_EQ(f.error.find("secret"), std::string::npos) << f.error;
}

TEST_F(HttpGetTest, AStallEndsTheTransfer) {
  const std::string url = mirror_.url("/data.bin?stall=60");
  Options options;
  options.timeout_ms = 0;
  options.stall_seconds = 1;
  const Fetched f = Fetch(url, options);
  EXPECT_EQ(f.rc, 3);
  EXPECT_EQ(f.error, "download stalled: no data received for 1 seconds from " + url);
  EXPECT_EQ(f.body, payload_.substr(0, payload_.size() / 2)) << "the bytes before the stall were delivered";
}

TEST_F(HttpGetTest, ASilenceBeforeTheAnswerEndsTheTransfer) {
  const std::string url = mirror_.url("/data.bin?silence=60");
  Options options;
  options.timeout_ms = 0;
  options.stall_seconds = 1;
  const Fetched f = Fetch(url, options);
  EXPECT_EQ(f.rc, 3) << "a stall may pass";
  EXPECT_EQ(f.error, "download stalled: no data received for 1 seconds from " + url);
  EXPECT_EQ(f.responses, 0);
}

TEST_F(HttpGetTest, ASlowButSteadyTransferOutlastsTheStallLimit) {
  // Ten pieces a quarter second apart: longer in all than the limit, never
  // silent for as long.
  Options options;
  options.timeout_ms = 0;
  options.stall_seconds = 2;
  const Fetched f = Fetch(mirror_.url("/data.bin?drip=0.25"), options);
  ASSERT_EQ(f.rc, 0) << f.error;
  EXPECT_EQ(f.body, payload_);
}

TEST_F(HttpGetTest, TheOverallLimitEndsASlowTransfer) {
  const std::string url = mirror_.url("/data.bin?stall=60");
  Options options;
  options.timeout_ms = 300;
  options.stall_seconds = 60;
  const Fetched f = Fetch(url, options);
  EXPECT_EQ(f.rc, 3);
  EXPECT_EQ(f.error.rfind("fetch " + url + ": Operation timed out after ", 0), 0u) << f.error;
}

// What a resumed transfer sends and needs to see: the caller's own header
// lines go out, the validator and the range of the answer come back.
TEST_F(HttpGetTest, SendsHeaderLinesAndReportsTheRangeAndValidator) {
  Options options;
  options.headers = {"Range: bytes=1000-", "X-Kelp: 1"};
  const Fetched f = Fetch(mirror_.url("/data.bin"), options);
  ASSERT_EQ(f.rc, 0) << f.error;
  EXPECT_EQ(f.status, 206);
  EXPECT_EQ(f.body, payload_.substr(1000));
  EXPECT_EQ(f.content_range,
            "bytes 1000-" + std::to_string(payload_.size() - 1) + "/" + std::to_string(payload_.size()));
  EXPECT_FALSE(f.etag.empty());
  EXPECT_EQ(Fetch(mirror_.url("/data.bin")).content_range, "") << "a whole body has no range";
}

TEST_F(HttpGetTest, TheSinkCanStopOrAbort) {
  Options stop;
  stop.stop_at_response = true;
  const Fetched stopped = Fetch(mirror_.url("/data.bin"), stop);
  EXPECT_EQ(stopped.rc, 0) << stopped.error;
  EXPECT_EQ(stopped.responses, 1);
  EXPECT_EQ(stopped.body, "");
  Options fail;
  fail.fail_body = true;
  const Fetched aborted = Fetch(mirror_.url("/data.bin"), fail);
  EXPECT_EQ(aborted.rc, 2);
  EXPECT_EQ(aborted.error, "") << "the sink reports its own error";
  EXPECT_FALSE(aborted.body.empty());
  EXPECT_LT(aborted.body.size(), payload_.size());
}

class ProxyTest : public HttpGetTest {
 protected:
  // Forwards every request it is asked to the mirror, whatever host it names.
  Mirror proxy_{mirror_.port()};
};

TEST_F(ProxyTest, TheConfiguredProxyServesEveryRequest) {
  env_.Set("NO_PROXY", "*");
  env_.Set("no_proxy", "*");
  Options options;
  options.proxy = proxy_.url("");
  const std::string loopback = mirror_.url("/data.bin");
  const Fetched direct_host = Fetch(loopback, options);
  ASSERT_EQ(direct_host.rc, 0) << direct_host.error;
  EXPECT_EQ(direct_host.body, payload_);
  const Fetched named = Fetch("http://mirror.kelp.invalid/data.bin?redirect=1", options);
  ASSERT_EQ(named.rc, 0) << named.error;
  EXPECT_EQ(named.body, payload_);
  const std::vector<std::string> want = {"GET " + loopback + " HTTP/1.1",
                                         "GET http://mirror.kelp.invalid/data.bin?redirect=1 HTTP/1.1",
                                         "GET http://mirror.kelp.invalid/data.bin?redirect=0 HTTP/1.1"};
  EXPECT_EQ(proxy_.ProxiedRequests(), want);
}

TEST_F(ProxyTest, TheEnvironmentsProxyInEitherCase) {
  for (const char* name : {"HTTP_PROXY", "http_proxy"}) {
    SCOPED_TRACE(name);
    ScopedEnv env;
    env.Set(name, proxy_.url(""));
    const Fetched f = Fetch(std::string("http://") + name + ".kelp.invalid/data.bin");
    ASSERT_EQ(f.rc, 0) << f.error;
    EXPECT_EQ(f.body, payload_);
    ASSERT_FALSE(proxy_.ProxiedRequests().empty());
    EXPECT_EQ(proxy_.ProxiedRequests().back(), std::string("GET http://") + name + ".kelp.invalid/data.bin HTTP/1.1");
  }
  ScopedEnv env;
  env.Set("https_proxy", proxy_.url(""));
  const Fetched tls = Fetch("https://secure.kelp.invalid/data.bin");
  EXPECT_EQ(tls.rc, 3) << "the mirror offers no tunnels, which a proxy may do later";
  EXPECT_EQ(proxy_.ProxiedRequests().back(), "CONNECT secure.kelp.invalid:443 HTTP/1.1");
}

TEST_F(ProxyTest, LoopbackGoesDirectAndLibcurlsOwnVariablesAreIgnored) {
  env_.Set("HTTP_PROXY", proxy_.url(""));
  env_.Set("ALL_PROXY", proxy_.url(""));
  env_.Set("all_proxy", proxy_.url(""));
  for (const std::string& url :
       {mirror_.url("/data.bin"), "http://localhost:" + std::to_string(mirror_.port()) + "/data.bin"}) {
    SCOPED_TRACE(url);
    const Fetched f = Fetch(url);
    ASSERT_EQ(f.rc, 0) << f.error;
    EXPECT_EQ(f.body, payload_);
  }
  EXPECT_TRUE(proxy_.ProxiedRequests().empty());
}

TEST_F(ProxyTest, ARefusedProxyIsAnErrorThatNamesIt) {
  Options options;
  const std::string port = std::to_string(ClosedPort());
  options.proxy = "http://kelp:hunter2@127.0.0.1:" + port;
  const std::string url = mirror_.url("/data.bin");
  const Fetched f = Fetch(url, options);
  EXPECT_EQ(f.rc, 3) << "a proxy that refuses may accept later";
  EXPECT_EQ(f.error.rfind("fetch " + url + ": ", 0), 0u) << f.error;
  const std::string named = " (through proxy http://kelp:xxxxx@127.0.0.1:" + port + ")";
  ASSERT_GE(f.error.size(), named.size());
  EXPECT_EQ(f.error.substr(f.error.size() - named.size()), named) << f.error;
}

}  // namespace
}  // namespace kelp::net_module
