#include "core/platform/terminal.hpp"

#include <io.h>

#include "core/platform/windows_support.hpp"

namespace kelp::platform {

namespace {

HANDLE HandleOfStream(std::FILE* out) {
  const int fd = _fileno(out);
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

// A console, not a pipe: mintty (Git Bash) shows as a pipe and gets the
// plain output, which it shows well.
bool IsTerminal(std::FILE* out) {
  DWORD mode = 0;
  return ::GetConsoleMode(HandleOfStream(out), &mode) != 0;
}

int TerminalColumns(std::FILE* out) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(HandleOfStream(out), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// A console and a file take writes at once; a pipe is checked for room only
// where Windows says (a pipe of another kind, or none, counts as ready).
bool WritableNow(std::FILE* out) {
  HANDLE handle = HandleOfStream(out);
  if (::GetFileType(handle) != FILE_TYPE_PIPE) return true;
  DWORD available = 0;
  if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr))
    return ::GetLastError() != ERROR_BROKEN_PIPE && ::GetLastError() != ERROR_NO_DATA;
  return true;
}

}  // namespace kelp::platform
