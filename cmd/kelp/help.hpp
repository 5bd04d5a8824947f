#pragma once

#include <string>
#include <vector>

#include "cmd/kelp/command_table.hpp"

namespace kelp::cmd {

// The help text of the last command of `path` (the root first), laid out in
// the usual sections: description, Usage, Aliases, Available Commands,
// Flags, Global Flags and the closing hint.
std::string RenderHelp(const std::vector<const CommandSpec*>& path);

}  // namespace kelp::cmd
