#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace kelp::testing {

// Holds back the runs started behind it until it opens, so that they all
// begin at once.
class StartGate {
 public:
  StartGate();
  ~StartGate();
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;

  // Lets every run behind the gate go.
  void Open();
  // In a child: waits until the gate opens.
  void Pass() const;

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// A kelp run in the background, with no standard input and its output in
// files, so that a test can kill it at a moment it sees on disk.
class Background {
 public:
  // Starts the built kelp with args in env, behind `gate` unless that is
  // null; output goes to <log>.out and <log>.err.
  Background(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const std::string& log, const StartGate* gate = nullptr);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Polls until `ready` holds or the run ends by itself; true when ready.
  bool AwaitMoment(const std::function<bool()>& ready);
  // Kills the run with SIGKILL unless it has ended, and reaps it.
  void Kill();
  // Sends `signal` unless the run has ended, and waits for its end: the
  // exit code, or -1 when a signal ended the run.
  int Stop(int signal);
  // Sends `signal` unless the run has ended, and returns once the run has
  // taken it (it is no longer pending), without waiting for the end.
  void Signal(int signal);
  // Waits for the end: the exit code, or -1 when a signal ended the run.
  int Wait();
  // True when the run ended by itself, before any kill.
  bool EndedByItself() const { return reaped_ && !killed_; }

 private:
  bool Reap(bool block);

  TempDir work_dir_;  // the run's working directory, as RunProcess gives one
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  bool killed_ = false;
};

}  // namespace kelp::testing
