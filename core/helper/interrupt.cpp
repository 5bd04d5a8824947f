#include "core/helper/interrupt.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace kelp {
namespace {

std::atomic<int> received{0};

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// The first signal is a request the run answers by cleaning up; a second
// one is for a run that cannot get there (waiting for another run's lock).
void Watch(sigset_t set) {
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    int none = 0;
    if (!received.compare_exchange_strong(none, signal)) ::_exit(128 + none);
  }
}

}  // namespace

void CatchInterrupts() {
  static bool started = false;
  if (started) return;
  started = true;
  ::signal(SIGPIPE, SIG_IGN);
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(Watch, set).detach();
}

int Interrupted() { return received.load(std::memory_order_relaxed); }

errorx::Error InterruptedError() { return errorx::Plainf("interrupted by %s", SignalName(Interrupted())); }

}  // namespace kelp
