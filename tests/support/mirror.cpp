/*
 * Runs the mirror script as a child process and talks to it through files and one pipe. The
 * constructor prepares the directory, starts python3 and waits for the port the script prints;
 * URLs are built from that port. Files added later are written into the served directory, and
 * requests are read back from the logs the script was told to keep, so both work without a further
 * channel to the child.
 */
#include "tests/support/mirror.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace kelp::testing {

namespace {

// Reads the first line the script prints: its port.
int ReadPort(int fd) {
  // Reads a byte at a time, up to the newline or the end of the pipe. A script that ends without
  // printing gives an empty line, which atoi turns into 0, and the constructor reports that as a
  // failed start.
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return std::atoi(line.c_str());
}

// A self-signed certificate for 127.0.0.1, and its key, in dir.
void MakeCertificate(const TempDir& dir) {
  const std::string made = dir / "openssl.log";
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      (dir / "key.pem") + "' -out '" + (dir / "cert.pem") + "' >'" + made + "' 2>&1";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "openssl failed: " << ReadFile(made);
}

}  // namespace

Mirror::Mirror(int upstream_port, Scheme scheme) {
  const std::string root = dir_ / "www";
  const std::string log = dir_ / "proxied.log";
  const std::string served = dir_ / "served.log";
  WriteFile(root + "/.keep", "");
  // Both logs exist before the server starts, so a test may read them before any request was made.
  WriteFile(log, "");
  WriteFile(served, "");
  std::vector<std::string> args = {"python3",    KELP_MIRROR_SCRIPT,
                                   "--root",     root,
                                   "--log",      log,
                                   "--upstream", std::to_string(upstream_port),
                                   "--served",   served};
  if (scheme == Scheme::kHttps) {
    scheme_ = "https";
    MakeCertificate(dir_);
    args.insert(args.end(), {"--tls", dir_.path()});
  }
  std::vector<char*> argv;
  // argv points into the strings of args, so args must be complete by now and outlive the exec;
  // execvp needs the null pointer at the end.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // Blocks until the script has printed its port. The parent closed its write end first; otherwise
  // the read would never see the end of the pipe if the child died early.
  port_ = ReadPort(out[0]);
  ::close(out[0]);
  if (port_ <= 0) ADD_FAILURE() << "the mirror did not start: " << KELP_MIRROR_SCRIPT;
}

Mirror::~Mirror() { Stop(); }

// SIGKILL cannot be ignored, so the wait ends, and it reaps the child. Resetting pid_ makes a
// second call, such as the destructor's after a test's own, do nothing.
void Mirror::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string Mirror::url(const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

// User and password go in as they are, so characters with a meaning in a URL must come
// percent-encoded.
std::string Mirror::url_with_password(const std::string& path, const std::string& user,
                                      const std::string& password) const {
  return scheme_ + "://" + user + ":" + password + "@127.0.0.1:" + std::to_string(port_) + path;
}

void Mirror::AddFile(const std::string& path, const std::string& contents) const {
  WriteFile(dir_ / ("www/" + path), contents);
}

std::vector<std::string> Mirror::ProxiedRequests() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(dir_ / "proxied.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<Mirror::Served> Mirror::ServedRequests() const {
  std::vector<Served> served;
  std::istringstream in(ReadFile(dir_ / "served.log"));
  // Fields are split at whitespace, and reading ends at the first entry that lacks one, such as a
  // line still being written.
  for (Served entry; in >> entry.path >> entry.status >> entry.bytes >> entry.first;) served.push_back(entry);
  return served;
}

int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which lets the kernel choose a free one; getsockname
  // then tells which, and closing the socket leaves it without a listener.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace kelp::testing
