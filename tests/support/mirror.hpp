#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/version/version.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::testing {

// The local mirror (tests/support/mirror.py) on 127.0.0.1, serving the files
// of its own directory; stopped when the object goes. Any path takes the
// fault parameters of the script ("?status=404", "?cut=100", "?stall=30"...).
// Any instance is also a forward proxy that logs the request lines it was
// asked, forwarding them to `upstream_port` when that is not 0.
// An https mirror has a self-signed certificate for 127.0.0.1.
class Mirror {
 public:
  enum class Scheme { kHttp, kHttps };

  explicit Mirror(int upstream_port = 0, Scheme scheme = Scheme::kHttp);
  ~Mirror();
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https) followed by path, which starts with "/".
  std::string url(const std::string& path) const;
  // The same, with a user and password in the URL.
  std::string url_with_password(const std::string& path, const std::string& user, const std::string& password) const;

  // Serves contents under path ("dl/go1.22.3.linux-amd64.tar.gz"); may be
  // called while the mirror runs.
  void AddFile(const std::string& path, const std::string& contents) const;
  // The directory it serves, for a test that writes many files itself.
  std::string Root() const { return dir_ / "www"; }

  // The request lines the mirror was asked as a proxy, in order.
  std::vector<std::string> ProxiedRequests() const;

  // What the mirror answered with files, in order: path, status, body bytes
  // sent and the offset in the file of the first of them. A file's body may
  // be paced with "?rate=<bytes a second>".
  struct Served {
    std::string path;
    int status = 0;
    long long bytes = 0;
    long long first = 0;
  };
  std::vector<Served> ServedRequests() const;

  // Stops the server; the logs stay readable.
  void Stop();

  // The certificate of an https mirror: its own authority.
  std::string certificate() const { return dir_ / "cert.pem"; }

 private:
  std::string scheme_ = "http";
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 on which nothing listens.
int ClosedPort();

// The text as a JSON string, quotes included.
std::string JsonQuote(const std::string& text);

// A release index document with the releases and their files, as the index
// writes it (every key present).
std::string IndexJson(const std::vector<version::GoVersion>& releases);

// A file record of the index with the fields a test usually sets.
version::Version IndexFile(const std::string& version, const std::string& os, const std::string& arch,
                           const std::string& kind = "archive", uint64_t size = 1000, const std::string& sha256 = "");

}  // namespace kelp::testing
