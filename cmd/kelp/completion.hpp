#pragma once

#include <string>
#include <vector>

#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

struct CompletionShell {
  std::string name;
  std::string long_help;
  errorx::Status (*run)(const CompletionOptions& options, const Args& args);
};

// The shells that `kelp completion` writes scripts for.
const std::vector<CompletionShell>& CompletionShells();

// The completion scripts; each asks `kelp __complete` for its words, with or
// without their descriptions.
std::string BashCompletion(bool descriptions);
std::string ZshCompletion(bool descriptions);
std::string FishCompletion(bool descriptions);
std::string PowershellCompletion(bool descriptions);

}  // namespace kelp::cmd
