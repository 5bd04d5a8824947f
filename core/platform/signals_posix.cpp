#include "core/platform/signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace kelp::platform {

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Blocked in every thread and taken by one that waits for them, so a handler
// may do what a signal handler may not.
void Watch(sigset_t set, StopHandler handler) {
  for (;;) {
    int signal_number = 0;
    if (sigwait(&set, &signal_number) == 0) handler(signal_number);
  }
}

}  // namespace

void WatchStopRequests(StopHandler handler) {
  ::signal(SIGPIPE, SIG_IGN);
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(Watch, set, handler).detach();
}

const char* StopRequestName(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace kelp::platform
