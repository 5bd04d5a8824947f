#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {

inline constexpr const char* kRelease = "go1.22.3";

// Publishes the one release of the fleet's upstream on the world's mirror.
void PublishRelease(World& world);

// A server program that the test starts in the foreground on a loopback
// port and stops by its PID when the object goes.
class Daemon {
 public:
  Daemon() = default;
  ~Daemon() { Stop(); }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Starts argv and waits until 127.0.0.1:port accepts connections; false,
  // with the reason in `failure`, when the program exits or never listens.
  bool Start(const std::vector<std::string>& argv, int port, const std::string& log_file);
  // SIGTERM, then SIGKILL if the program outlives `grace_ms`.
  void Stop(int grace_ms = 10000);
  bool running() const { return pid_ > 0; }
  const std::string& failure() const { return failure_; }

 private:
  pid_t pid_ = -1;
  std::string failure_;
};

// Text with each key replaced by its value; a key that does not occur is a
// test failure, so that a template and its test cannot drift apart.
std::string Render(std::string text, const std::map<std::string, std::string>& replacements);

// nginx with contrib/nginx/kelp-mirror.conf in front of an origin on
// 127.0.0.1, in a prefix of its own. `overrides` replace further parts of the
// file (a shorter index lifetime, a smaller slice, other upstreams).
class Nginx {
 public:
  struct Tls {
    std::string certificate;
    std::string key;
  };
  Nginx(int origin_port, const std::map<std::string, std::string>& overrides = {}, const Tls* tls = nullptr);

  int port() const { return port_; }
  bool running() const { return daemon_.running(); }
  // "http://127.0.0.1:<port>" (https with TLS) followed by path.
  std::string url(const std::string& path) const;
  // The access log: one line per request, its cache status last.
  std::vector<std::string> AccessLog() const;
  std::string ErrorLog() const;

 private:
  TempDir prefix_;
  std::string scheme_;
  int port_ = 0;
  Daemon daemon_;
};

// Squid as an authenticating forward proxy on 127.0.0.1 that knows one user.
// The host names in `hosts` resolve to 127.0.0.1 inside Squid alone, so a URL
// with one of them can only be fetched through the proxy.
class Squid {
 public:
  Squid(const std::string& user, const std::string& password, const std::vector<std::string>& hosts);
  ~Squid();

  int port() const { return port_; }
  bool running() const { return daemon_.running(); }
  // "http://<user>:<password>@127.0.0.1:<port>"
  std::string url(const std::string& user, const std::string& password) const;
  // The access log: one line per request, with its status and user.
  std::vector<std::string> AccessLog() const;

 private:
  void RemoveSegments() const;

  TempDir prefix_;
  std::string service_;
  int port_ = 0;
  Daemon daemon_;
};

// Lines of a file.
std::vector<std::string> ReadLines(const std::string& path);

}  // namespace kelp::testing
