/*
 * Asks the descriptor behind a stdio stream whether it is a terminal, how wide it is and whether
 * it takes output now.
 */
#include "core/platform/terminal.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kelp::platform {

bool IsTerminal(std::FILE* out) {
  const int fd = fileno(out);
  return fd >= 0 && ::isatty(fd) != 0;
}

int TerminalColumns(std::FILE* out) {
  winsize size{};
  if (!IsTerminal(out) || ::ioctl(fileno(out), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool WritableNow(std::FILE* out) {
  const int fd = fileno(out);
  if (fd < 0) return true;
  pollfd ready = {fd, POLLOUT, 0};
  // The timeout of 0 makes poll answer at once. POLLOUT may come together with POLLERR when a
  // pipe's reader is gone, so both are checked.
  return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0 && (ready.revents & (POLLERR | POLLHUP)) == 0;
}

}  // namespace kelp::platform
