// A parent for kelp.exe under a name of the test's choosing: copied to
// explorer.exe it stands in for the desktop shell. Runs the program its
// arguments name with this process's handles and ends with its status.
#include <windows.h>

#include <string>

int wmain() {
  // The command line after this program's own name, quoted or not.
  const wchar_t* line = ::GetCommandLineW();
  bool quoted = false;
  for (; *line != L'\0'; ++line) {
    if (*line == L'"') quoted = !quoted;
    if (*line == L' ' && !quoted) break;
  }
  while (*line == L' ') ++line;
  std::wstring command = line;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    return 125;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 125;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
