#include "tests/fleet/servers.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/mirror.hpp"
#include "tests/support/process.hpp"

namespace kelp::testing {

void PublishRelease(World& world) {
  // One file larger than the tests' slice of 16 kB, so that the archive is
  // fetched and served in several slices.
  world.Publish(MakeArchive(world.scratch(), kRelease, {4, 300, 100000}, 13));
}

namespace {

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A server that cannot bind its port (another test took it between
// ClosedPort and the start) is tried again on a new one.
constexpr int kStartAttempts = 3;

}  // namespace

bool Daemon::Start(const std::vector<std::string>& argv, int port, const std::string& log_file) {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (auto& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    // Its own process group, so that a signal from the terminal to the test
    // reaches the server only through Stop.
    ::setpgid(0, 0);
    ::execvp(pointers[0], pointers.data());
    ::_exit(127);
  }
  // Polls for the listening socket: no fixed wait, and a generous bound for
  // a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      failure_ = argv[0] + " exited before listening on port " + std::to_string(port) + ": " + ReadFile(log_file);
      return false;
    }
    if (Accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  failure_ = argv[0] + " did not listen on port " + std::to_string(port);
  Stop();
  return false;
}

void Daemon::Stop(int grace_ms) {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int waited = 0; waited < grace_ms; waited += 10) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string Render(std::string text, const std::map<std::string, std::string>& replacements) {
  for (const auto& [key, value] : replacements) {
    const size_t at = text.find(key);
    if (at == std::string::npos) {
      ADD_FAILURE() << "the template no longer holds: " << key;
      continue;
    }
    for (size_t from = at; from != std::string::npos; from = text.find(key, from + value.size()))
      text.replace(from, key.size(), value);
  }
  return text;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// --- nginx ---

Nginx::Nginx(int origin_port, const std::map<std::string, std::string>& overrides, const Tls* tls)
    : scheme_(tls != nullptr ? "https" : "http") {
  const std::string prefix = prefix_.path();
  const std::string origin = "http://127.0.0.1:" + std::to_string(origin_port);
  for (int attempt = 0; attempt < kStartAttempts && !daemon_.running(); ++attempt) {
    port_ = ClosedPort();
    std::string listen = "listen 127.0.0.1:" + std::to_string(port_);
    if (tls != nullptr)
      listen += " ssl;\n    ssl_certificate " + tls->certificate + ";\n    ssl_certificate_key " + tls->key;
    std::map<std::string, std::string> replacements = {
        {"listen 8080", listen},
        {"https://UPSTREAM-INDEX", origin},
        {"https://UPSTREAM-DOWNLOAD", origin},
        {"/var/cache/nginx/", prefix + "/cache/"},
        {"/var/log/nginx/", prefix + "/"},
    };
    for (const auto& [key, value] : overrides) replacements[key] = value;
    std::filesystem::create_directories(prefix + "/cache");
    WriteFile(prefix + "/kelp-mirror.conf",
              Render(ReadFile(KELP_SOURCE_DIR "/contrib/nginx/kelp-mirror.conf"), replacements));
    // The frame that a system's nginx.conf gives the file, in the prefix.
    std::string frame =
        "daemon off;\nworker_processes 2;\npid " + prefix + "/nginx.pid;\nerror_log " + prefix + "/error.log;\n";
    // As root, the workers would switch to a user who cannot enter the
    // test's private directory.
    if (::geteuid() == 0) frame += "user root;\n";
    frame += "events { worker_connections 256; }\nhttp {\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      frame += std::string("  ") + temp + "_temp_path " + prefix + "/temp-" + temp + ";\n";
    frame += "  include " + prefix + "/kelp-mirror.conf;\n}\n";
    WriteFile(prefix + "/nginx.conf", frame);
    daemon_.Start({"nginx", "-p", prefix, "-c", prefix + "/nginx.conf"}, port_, prefix + "/stderr.log");
  }
  if (!daemon_.running()) ADD_FAILURE() << daemon_.failure();
}

std::string Nginx::url(const std::string& path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> Nginx::AccessLog() const { return ReadLines(prefix_ / "kelp-mirror.access.log"); }

std::string Nginx::ErrorLog() const { return ReadFile(prefix_ / "error.log"); }

// --- Squid ---

// Memory only, nothing cached: the tests look at what passes through.
constexpr const char* kSquidConf = R"(http_port 127.0.0.1:PORT
pid_filename PREFIX/squid.pid
access_log stdio:PREFIX/access.log squid
cache_log PREFIX/cache.log
cache_store_log none
coredump_dir PREFIX
cache deny all
hosts_file PREFIX/hosts
shutdown_lifetime 0 seconds
auth_param basic program /usr/lib/squid/basic_ncsa_auth PREFIX/passwd
auth_param basic children 2 startup=1
acl authenticated proxy_auth REQUIRED
http_access allow authenticated
http_access deny all
)";

Squid::Squid(const std::string& user, const std::string& password, const std::vector<std::string>& hosts) {
  const std::string prefix = prefix_.path();
  const std::string hashed = RunProcess({"/usr/bin/openssl", "passwd", "-apr1", password}, CleanEnv(prefix)).out;
  WriteFile(prefix + "/passwd", user + ":" + hashed);
  std::string hosts_text;
  for (const std::string& host : hosts) hosts_text += "127.0.0.1 " + host + "\n";
  WriteFile(prefix + "/hosts", hosts_text);
  // As root, Squid drops to its own user, who must write the logs here.
  if (::geteuid() == 0) {
    if (const passwd* proxy = ::getpwnam("proxy")) {
      ::chmod(prefix.c_str(), 0755);
      if (::chown(prefix.c_str(), proxy->pw_uid, proxy->pw_gid) != 0) ADD_FAILURE() << "chown " << prefix;
    }
  }
  for (int attempt = 0; attempt < kStartAttempts && !daemon_.running(); ++attempt) {
    port_ = ClosedPort();
    const std::string conf = Render(kSquidConf, {{"PORT", std::to_string(port_)}, {"PREFIX", prefix}});
    WriteFile(prefix + "/squid.conf", conf);
    // The service name keeps Squid's shared-memory segments apart from those
    // of other instances.
    static int instances = 0;
    service_ = "kelp" + std::to_string(::getpid()) + "x" + std::to_string(++instances);
    daemon_.Start({"squid", "-N", "-n", service_, "-f", prefix + "/squid.conf"}, port_, prefix + "/stderr.log");
    if (!daemon_.running()) RemoveSegments();
  }
  if (!daemon_.running()) ADD_FAILURE() << daemon_.failure() << ReadFile(prefix + "/cache.log");
}

Squid::~Squid() {
  daemon_.Stop();
  RemoveSegments();
}

// A Squid that is killed leaves its segments behind.
void Squid::RemoveSegments() const {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec))
    if (entry.path().filename().string().rfind(service_ + "-", 0) == 0) std::filesystem::remove(entry.path(), ec);
}

std::string Squid::url(const std::string& user, const std::string& password) const {
  return "http://" + user + ":" + password + "@127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> Squid::AccessLog() const { return ReadLines(prefix_ / "access.log"); }

}  // namespace kelp::testing
