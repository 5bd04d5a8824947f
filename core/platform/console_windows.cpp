#include "core/platform/console.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "core/platform/windows_support.hpp"

namespace kelp::platform {

std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Narrow(argv[i]));
  return args;
}

void PrepareConsole() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE handle = ::GetStdHandle(which);
    DWORD mode = 0;
    // A console that refuses VT (before Windows 10) keeps its mode.
    if (::GetConsoleMode(handle, &mode)) ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

// A console made for this process lists this process alone; one that a
// shell shares lists the shell too. No console at all (output to pipes, a
// service) lists none.
bool StartedFromDesktop() {
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2) == 1;
}

void Pause(int seconds) { ::Sleep(static_cast<DWORD>(seconds) * 1000); }

}  // namespace kelp::platform
