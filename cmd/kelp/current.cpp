#include <cstdio>

#include "cmd/kelp/commands.hpp"
#include "core/config/config.hpp"

namespace kelp::cmd {

// The store is not consulted: whatever `use` names is printed.
errorx::Result<std::string> RunCurrent() {
  auto config = ReadConfig();
  if (!config.ok()) return config.error();
  if (config->Use.empty()) return errorx::Warnf("no using version");
  return config->Use;
}

errorx::Status CurrentCommand(const Args&) {
  auto current = RunCurrent();
  if (!current.ok()) return current.error();
  std::printf("%s\n", current->c_str());
  return {};
}

}  // namespace kelp::cmd
