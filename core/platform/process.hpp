#pragma once

#include <string>
#include <vector>

#include "pkg/errorx/result.hpp"

// This process and the programs it hands over to.
namespace kelp::platform {

// Runs the program at path with args (args[0] included) and env ("NAME=value"
// entries) in place of this process; returns only when that fails. Windows
// cannot replace a process: there the program runs as a child, and this
// process exits with the child's status once it ends.
errorx::Status Exec(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env);

// This process's environment as "NAME=value" entries.
std::vector<std::string> Environment();

// The path of the running executable; empty when the system does not say.
std::string ExecutablePath();

int ProcessId();

// Ends the process at once with status: no destructors, no flushing, safe in
// a signal watcher.
[[noreturn]] void ExitNow(int status);

}  // namespace kelp::platform
