#include "core/platform/process.hpp"

#include <algorithm>
#include <cwctype>

#include "core/platform/windows_support.hpp"

namespace kelp::platform {

namespace {

// One argument as the C runtime's parser reads it back: quotes around it
// when needed, backslashes doubled only before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring CommandLine(const std::vector<std::string>& args) {
  std::wstring line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += L' ';
    AppendQuoted(line, Widen(arg));
  }
  return line;
}

bool IsBatch(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".cmd" || ext == ".bat";
}

// The environment block: NAME=value entries sorted without regard to case,
// as Windows keeps them, each ended by a NUL and the block by another.
std::wstring EnvironmentBlock(const std::vector<std::string>& env) {
  std::vector<std::wstring> entries;
  for (const std::string& entry : env) entries.push_back(Widen(entry));
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  block += L'\0';
  return block;
}

// While the child runs, a Ctrl-C goes to it (it shares the console) and
// this process waits for it to end rather than ending first.
BOOL WINAPI IgnoreWhileChildRuns(DWORD) { return TRUE; }

}  // namespace

// Windows cannot replace a process: the program runs as a child with the
// same console and handles, and this process ends with its exit status.
// A batch file (a .cmd launcher) runs through cmd.exe, as Windows requires.
errorx::Status Exec(const std::string& path, const std::vector<std::string>& args,
                    const std::vector<std::string>& env) {
  std::wstring application = WidePath(path);
  std::wstring line = CommandLine(args);
  if (IsBatch(path)) {
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    application = std::wstring(system, length) + L"\\cmd.exe";
    line = L"cmd.exe /d /s /c \"" + line + L"\"";
  }
  std::wstring block = EnvironmentBlock(env);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  ::SetConsoleCtrlHandler(IgnoreWhileChildRuns, TRUE);
  if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        block.data(), nullptr, &startup, &child)) {
    const DWORD error = ::GetLastError();
    ::SetConsoleCtrlHandler(IgnoreWhileChildRuns, FALSE);
    return SystemError("exec", path, error);
  }
  ::CloseHandle(child.hThread);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(child.hProcess, &status);
  std::fflush(nullptr);
  ::ExitProcess(status);
}

std::vector<std::string> Environment() {
  std::vector<std::string> out;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return out;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    // Entries of the drives' working directories ("=C:=C:\x") are the shell's.
    if (*entry != L'=') out.push_back(Narrow(entry));
  }
  ::FreeEnvironmentStringsW(block);
  return out;
}

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      std::string path = Narrow(buffer);
      for (char& c : path)
        if (c == '\\') c = '/';
      return path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

int ProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

void ExitNow(int status) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) ::Sleep(INFINITE);
}

}  // namespace kelp::platform
