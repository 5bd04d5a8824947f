#include "core/platform/signals.hpp"

#include <csignal>

#include "core/platform/windows_support.hpp"

// The console's control events stand for the signals: Ctrl-C for SIGINT,
// Ctrl-Break for SIGBREAK, closing the window or logging off for SIGTERM.
// Windows runs the routine on a thread of its own, as the posix half's
// watcher thread does.
namespace kelp::platform {

namespace {

StopHandler stop_handler = nullptr;

int SignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;
  }
}

BOOL WINAPI OnControl(DWORD event) {
  if (stop_handler == nullptr) return FALSE;
  stop_handler(SignalOf(event));
  // For a closing console Windows ends the process once the routine returns:
  // the handler has run its clean-up by then.
  return TRUE;
}

}  // namespace

void WatchStopRequests(StopHandler handler) {
  stop_handler = handler;
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

const char* StopRequestName(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "Ctrl-C";
    case SIGBREAK: return "Ctrl-Break";
    case SIGTERM: return "the console closing";
    default: return "a signal";
  }
}

}  // namespace kelp::platform
