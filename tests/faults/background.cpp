/*
 * Runs the kelp binary as a child process that a test can start together with others, watch until
 * a chosen moment, signal or kill, and then ask for its exit status. The constructor forks, and a
 * child given a gate blocks in Pass until the parent calls Open or destroys the gate. The other
 * methods go through Reap, which collects the child once and keeps its status for Wait.
 */
#include "tests/faults/background.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/process.hpp"

namespace kelp::testing {

namespace {

constexpr auto kPollInterval = std::chrono::microseconds(100);

// The pointers borrow from texts, which must outlive them unchanged; the closing null is the end
// mark that execve needs.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

StartGate::StartGate() {
  int fds[2];
  // Close-on-exec keeps a started program from holding the writing end, which would block children
  // still at the gate.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  read_fd_ = fds[0];
  write_fd_ = fds[1];
}

StartGate::~StartGate() {
  Open();
  if (read_fd_ >= 0) ::close(read_fd_);
}

void StartGate::Open() {
  if (write_fd_ >= 0) ::close(write_fd_);
  // A second Open, such as the destructor's, must not close a descriptor number that may have been
  // reused.
  write_fd_ = -1;
}

// The pipe reads its end once every copy of the writing end is closed: the
// parent's at Open, each child's own right here.
void StartGate::Pass() const {
  if (write_fd_ >= 0) ::close(write_fd_);
  char byte = 0;
  while (::read(read_fd_, &byte, 1) > 0) {
  }
}

Background::Background(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                       const std::string& log, const StartGate* gate) {
  std::vector<std::string> argv = {KelpBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment;
  // The child gets these variables alone, nothing inherited from the test.
  for (const auto& [key, value] : env) environment.push_back(key + "=" + value);
  const std::string out = log + ".out";
  const std::string err = log + ".err";
  // Everything the child needs is prepared before fork: the child only
  // opens, duplicates and executes.
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(environment);
  const char* work_path = work_dir_.path().c_str();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Done before the gate, so a relative log path would resolve inside the work directory.
    if (::chdir(work_path) != 0) ::_exit(127);
    if (gate != nullptr) gate->Pass();
    ::dup2(::open("/dev/null", O_RDONLY), 0);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    ::execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
    ::_exit(127);
  }
}

Background::~Background() { Kill(); }

bool Background::Reap(bool block) {
  // Once collected, the pid may belong to another process, so it is never waited for again.
  if (reaped_ || pid_ <= 0) return true;
  const pid_t done = ::waitpid(pid_, &status_, block ? 0 : WNOHANG);
  reaped_ = done == pid_ || done < 0;
  return reaped_;
}

bool Background::AwaitMoment(const std::function<bool()>& ready) {
  for (;;) {
    // Asked before Reap, so a condition that already holds counts even if the process has ended.
    if (ready()) return true;
    if (Reap(false)) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

void Background::Kill() {
  if (Reap(false)) return;
  ::kill(pid_, SIGKILL);
  killed_ = true;
  Reap(true);
}

int Background::Stop(int signal) {
  if (!Reap(false)) {
    ::kill(pid_, signal);
    killed_ = true;
  }
  return Wait();
}

namespace {

// True while the process has `signal` pending, by its status in /proc.
bool IsPending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // ShdPnd is a hex mask with signal n at bit n - 1: for SIGTERM, 15, the mask 4000 shifted right
  // by 14 gives 1.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
  return false;
}

}  // namespace

void Background::Signal(int signal) {
  if (Reap(false)) return;
  ::kill(pid_, signal);
  while (IsPending(pid_, signal) && !Reap(false)) std::this_thread::sleep_for(kPollInterval);
}

int Background::Wait() {
  Reap(true);
  // Death by a signal gives -1, distinct from every exit status.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

}  // namespace kelp::testing
