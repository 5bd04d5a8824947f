/*
 * Replaces the process, lists its environment, gives its id and ends it through direct POSIX
 * calls, keeping no state between them.
 */
#include "core/platform/process.hpp"

#include <unistd.h>

#include "core/platform/posix_support.hpp"

extern char** environ;

namespace kelp::platform {

namespace {

// The pointers lead into texts, which must outlive them unchanged; Exec passes its own writable
// copies. The closing null ends the list for execve.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

errorx::Status Exec(const std::string& path, const std::vector<std::string>& args,
                    const std::vector<std::string>& env) {
  std::vector<std::string> argv = args;
  std::vector<std::string> envp = env;
  ::execve(path.c_str(), Pointers(argv).data(), Pointers(envp).data());
  return SystemError("exec", path, errno);
}

std::vector<std::string> Environment() {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) out.emplace_back(*entry);
  return out;
}

int ProcessId() { return static_cast<int>(::getpid()); }

void ExitNow(int status) { ::_exit(status); }

}  // namespace kelp::platform
