#pragma once

#include <string>
#include <vector>

#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

// One flag as help and completion show it.
struct FlagSpec {
  std::string shorthand;  // one letter, or empty
  std::string name;
  std::string type;          // "" for a boolean, else "int" or "string"
  std::string default_text;  // shown when not the zero value
  std::string help;
};

// One command of the tree. Help, completion and the parser are all built
// from this one table, so they cannot disagree.
struct CommandSpec {
  std::string name;
  std::vector<std::string> aliases;
  std::string short_help;
  std::string long_help;
  std::string use_suffix;  // shown after the command path in the usage line
  std::vector<FlagSpec> flags;
  errorx::Status (*run)(const Args&) = nullptr;
  std::vector<CommandSpec> children;
};

// The root command "kelp" with every command below it.
const CommandSpec& RootCommand();

// The persistent --silence flag of the root.
const FlagSpec& SilenceFlag();

// The command called `word` (by name or alias) among `parent`'s children.
const CommandSpec* FindCommand(const CommandSpec& parent, const std::string& word);

}  // namespace kelp::cmd
