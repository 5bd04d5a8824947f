#pragma once

#include <string>
#include <vector>

#include "cmd/kelp/command_table.hpp"

namespace kelp::cmd {

// The help text of the last command of `path` (the root first), laid out in
// the usual sections: description, Usage, Aliases, Available Commands,
// Flags, Global Flags and the closing hint.
std::string RenderHelp(const std::vector<const CommandSpec*>& path);

// The -h, --help flag that every command has.
FlagSpec HelpFlag(const std::string& command_name);

// A flag's help text with its default where that is not the zero value:
// `number of lines ... (default 20)`, `shell ... (default "gitbash")`.
std::string FlagDescription(const FlagSpec& flag);

// The usage lines of the last command of `path`: "kelp list [pattern] [flags]", and for
// a command with subcommands "kelp completion [command]".
std::vector<std::string> UsageLines(const std::vector<const CommandSpec*>& path);

}  // namespace kelp::cmd
