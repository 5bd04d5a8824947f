#include "core/platform/console.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/platform/windows_support.hpp"
// After <windows.h>, whose types it uses.
#include <tlhelp32.h>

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

namespace {

struct SnapshotCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};

}  // namespace

// Only the parent's name tells: a console of one's own also comes with a
// parent that has none, or a terminal that gives each program its own, and
// a program started by wine64, a service or a CI runner has no desktop at
// all. A parent that is gone (its id not in the snapshot) is no desktop.
bool StartedFromDesktop() {
  std::unique_ptr<void, SnapshotCloser> snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) {
    (void)snapshot.release();
    return false;
  }
  const DWORD self = ::GetCurrentProcessId();
  DWORD parent = 0;
  std::vector<PROCESSENTRY32W> entries;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
    entries.push_back(entry);
  }
  for (const PROCESSENTRY32W& candidate : entries)
    if (parent != 0 && candidate.th32ProcessID == parent) return ::_wcsicmp(candidate.szExeFile, L"explorer.exe") == 0;
  return false;
}

void Pause(int seconds) { ::Sleep(static_cast<DWORD>(seconds) * 1000); }

}  // namespace kelp::platform
