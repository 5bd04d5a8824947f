// The release index as kelp takes it in: from servers that trickle, never
// end their headers or send too many, from a cached copy that is no regular
// file, and with digests and certificates as servers give them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "tests/support/index_copy.hpp"
#include "tests/support/target.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

constexpr const char* kVersion = "go1.22.3";

// A server on 127.0.0.1 that answers every connection with `answer`, which
// writes through `send` until it returns false (the client went away) or
// the server stops.
class RawServer {
 public:
  using Send = std::function<bool(const std::string&)>;
  explicit RawServer(std::function<void(const Send&)> answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      ADD_FAILURE() << "no listening socket";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 100) != 1) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      char request[4096];
      (void)::recv(client, request, sizeof request, 0);
      answer_([&](const std::string& bytes) {
        return !stop_ && ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
      });
      ::close(client);
    }
  }

  std::function<void(const Send&)> answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

class IndexTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.Publish(kVersion);
    // The copy that search falls back to.
    ASSERT_EQ(world_.Kelp({"search"}).exit_code, 0);
    ASSERT_TRUE(Exists(IndexCache()));
  }
  std::string IndexCache() const { return IndexCopy(world_.CacheDir(), world_.Env()); }

  World world_;
};

// Each answer fails the fetch in one line within the deadline (2 s here,
// 60 s by default; libcurl words the line on Linux), and search lists the
// cached copy after it.
TEST_F(IndexTrust, AServerThatNeverFinishesItsAnswerFallsBackToTheCache) {
  const std::string timed_out = kTargetWindows ? "timed out after 2000 milliseconds" : "Operation timed out after 2";
  struct Case {
    const char* why;
    std::function<void(const RawServer::Send&)> answer;
    std::string want;
    // Why kelp.exe cannot meet it under Wine; empty when it can.
    const char* posix_only = "";
  } cases[] = {
      {"a body that trickles, a byte at a time",
       [](const RawServer::Send& send) {
         if (!send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
         while (send("[")) Pause();
       },
       timed_out},
      {"headers that never end",
       [](const RawServer::Send& send) {
         if (!send("HTTP/1.1 200 OK\r\n")) return;
         while (send("X-Wait: a\r\n")) Pause();
       },
       timed_out, "Wine's WinHTTP goes on waiting for the head after the request is closed from another thread"},
      {"a header line of 2 MB",
       [](const RawServer::Send& send) {
         (void)send("HTTP/1.1 200 OK\r\nX-Big: " + std::string(2 << 20, 'a') + "\r\n\r\n[]");
       },
       "the answer's header block is larger than 64 KiB",
       "Wine's WinHTTP drops what of a header line passes its buffer, so kelp.exe never sees the 2 MB"},
      {"100 KB of short header lines",
       [](const RawServer::Send& send) {
         std::string head = "HTTP/1.1 200 OK\r\n";
         while (head.size() < 100000) head += "X-Many: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
         (void)send(head + "Content-Length: 2\r\n\r\n[]");
       },
       "the answer's header block is larger than 64 KiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (kTargetWindows && *c.posix_only != '\0') {
      std::cout << "not for kelp.exe: " << c.why << ": " << c.posix_only << "\n";
      continue;
    }
    RawServer server(c.answer);
    auto env = world_.Env();
    env["KELP_VERSION"] = server.url("/dl/index.json");
    env["KELP_INDEX_DEADLINE_SECONDS"] = "2";
    // The copy this URL gave before.
    std::filesystem::copy_file(IndexCache(), IndexCopy(world_.CacheDir(), env),
                               std::filesystem::copy_options::overwrite_existing);
    const ProcessResult result = RunKelp({"search"}, env);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find(kVersion), std::string::npos) << result.out;
    const std::string first_line = result.err.substr(0, result.err.find('\n') + 1);
    EXPECT_EQ(first_line.rfind("fetch " + server.url("/dl/index.json") + ": ", 0), 0u) << result.err;
    EXPECT_NE(first_line.find(c.want), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\nusing the release index of " + env["KELP_VERSION"] + " cached "), std::string::npos)
        << result.err;
  }
}

// The cached copy is read only as a regular file within the index's limit:
// a link to /dev/zero ate memory and a FIFO hung search and completion.
TEST_F(IndexTrust, ACachedIndexThatIsNoRegularFileIsRefused) {
  struct Case {
    const char* why;
    std::function<void(const std::string&)> make;
    std::string want;
  } cases[] = {
      {"a link to /dev/zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
       "not a regular file"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, "not a regular file"},
      {"a file beyond 64 MiB",
       [](const std::string& path) {
         WriteFile(path, "[]");
         std::filesystem::resize_file(path, (64 << 20) + 1);
       },
       "larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(IndexCache());
    c.make(IndexCache());
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"search", "--offline"}, {"__complete", "--", "install", "go1.2"}}) {
      SCOPED_TRACE(args.front());
      const ProcessResult result = RunKelp(args, world_.Env());
      if (args.front() == "search" && kTargetWindows && c.want != "larger than 64 MiB") {
        // Windows has neither: Wine's stat of them fails, in its own words.
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(IsOneLine(result.err)) << result.err;
        EXPECT_EQ(result.err.rfind("stat " + world_.Shown(IndexCache()) + ": ", 0), 0u) << result.err;
      } else if (args.front() == "search") {
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, "read " + world_.Shown(IndexCache()) + ": " + c.want + "\n");
      } else {
        EXPECT_EQ(result.out.find(kVersion), std::string::npos) << "completion read it: " << result.out;
      }
    }
  }
}

TEST_F(IndexTrust, AnUpperCaseDigestIsTheSameDigest) {
  std::string index = world_.IndexText();
  const std::string& digest = world_.Published(kVersion).sha256;
  ASSERT_FALSE(digest.empty());
  std::string upper = digest;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const size_t at = index.find(digest);
  ASSERT_NE(at, std::string::npos);
  index.replace(at, digest.size(), upper);
  world_.mirror().AddFile("dl/index.json", index);
  const ProcessResult result = world_.Kelp({"install", kVersion});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(Exists(world_.GoIn(kVersion)));
}

// A certificate from a trusted CA for another name: the line says so, and
// does not send the user looking for a CA.
TEST(IndexTls, AHostNameMismatchSaysSo) {
  KELP_POSIX_ONLY(
      "the suite's CA is in no store Wine reads: its WinHTTP completes the handshake, fails the certificate (12045) "
      "and "
      "reports 12157");
  World world;
  Mirror mirror(0, Mirror::Scheme::kHttps);
  mirror.AddFile("dl/index.json", world.IndexText());
  auto env = world.Env();
  env["KELP_VERSION"] = "https://localhost:" + std::to_string(mirror.port()) + "/dl/index.json";
  env["SSL_CERT_FILE"] = mirror.certificate();
  const ProcessResult result = RunKelp({"search"}, env);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(IsOneLine(result.err)) << result.err;
  EXPECT_NE(result.err.find("the certificate of localhost is made out to another host name"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("SSL_CERT_FILE"), std::string::npos) << result.err;
  env["KELP_VERSION"] = mirror.url("/dl/index.json");
  EXPECT_EQ(RunKelp({"search"}, env).exit_code, 0) << "the same certificate is good for 127.0.0.1";
}

}  // namespace
}  // namespace kelp::testing
