#include "core/helper/interrupt.hpp"

#include <atomic>

#include "core/platform/process.hpp"
#include "core/platform/signals.hpp"

namespace kelp::helper {
namespace {

std::atomic<int> received{0};

// The first request is one the run answers by cleaning up; a second one is
// for a run that cannot get there (waiting for another run's lock).
void OnStopRequest(int signal_number) {
  int none = 0;
  if (!received.compare_exchange_strong(none, signal_number)) platform::ExitNow(128 + none);
}

}  // namespace

void CatchInterrupts() {
  static bool started = false;
  if (started) return;
  started = true;
  platform::WatchStopRequests(OnStopRequest);
}

int Interrupted() { return received.load(std::memory_order_relaxed); }

errorx::Error InterruptedError() {
  return errorx::Plainf("interrupted by %s", platform::StopRequestName(Interrupted()));
}

}  // namespace kelp::helper
