#pragma once

#include <string>
#include <vector>

#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

struct CompletionShell {
  std::string name;
  std::string long_help;
  errorx::Status (*run)(const Args&);
};

// The shells that `kelp completion` writes scripts for.
const std::vector<CompletionShell>& CompletionShells();

// The completion scripts, built from the command table.
std::string BashCompletion();
std::string ZshCompletion();
std::string FishCompletion();
std::string PowershellCompletion();

}  // namespace kelp::cmd
