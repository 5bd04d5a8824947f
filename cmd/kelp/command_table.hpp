#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

enum class FlagType { kBool, kInt, kText };

// The words that a flag's value or a command's first argument stands for,
// as completion offers them.
enum class Completes { kNothing, kInstalled, kReleases, kCommands, kDialects };

// What a command's standard output carries. Where it is not kelp's own
// result, kelp's tips and warnings go to standard error.
enum class Output { kResult, kShellCode, kOtherProgram };

// One flag as the parser, help, the man page and completion see it.
struct FlagSpec {
  std::string shorthand;  // one letter, or empty
  std::string name;
  FlagType type = FlagType::kBool;
  std::string default_text;  // shown when not the zero value
  std::string help;
  Completes values = Completes::kNothing;
};

// Where a flag's value goes: a field of the running command's options. A
// text is optional, so that an empty one given differs from none.
using FlagTarget = std::variant<bool*, int*, std::optional<std::string>*>;

// One run of a command: its options with their defaults, a target in them
// for each of the command's flags (in the same order), and its action.
struct Invocation {
  std::vector<FlagTarget> targets;
  Args* command_line = nullptr;  // the words of the program it runs, if it runs one
  std::function<errorx::Status(const Args&)> run;
};

// The positional arguments of a command, as help shows them and
// completion offers them.
struct ArgumentSpec {
  std::string name{};  // "version", shown as <version> or [version]; empty: not shown
  Completes values = Completes::kNothing;
  bool required = false;
  bool repeats = false;  // every further word is one more of them
};

// One command of the tree. The parser, help, the man page and completion
// are all built from this one declaration, so they cannot disagree.
struct CommandSpec {
  std::string name{};
  std::vector<std::string> aliases{};
  std::string short_help{};
  std::string long_help{};
  ArgumentSpec argument{};
  std::string use_suffix{};  // shown after the argument in the usage line
  std::vector<FlagSpec> flags{};
  Output output = Output::kResult;
  // For a command that runs another program: the index in the words after
  // the command's name (flags included) where that program's command line
  // begins; past it no word is kelp's.
  size_t (*command_start)(const Args& words) = nullptr;
  std::function<Invocation()> start{};  // empty for a command that only groups others
  std::vector<CommandSpec> children{};
};

// The root command "kelp" with every command below it.
const CommandSpec& RootCommand();

// The persistent --silence flag of the root.
const FlagSpec& SilenceFlag();

// The root's --version flag: `kelp --version` is `kelp version`.
const FlagSpec& VersionFlag();

// The command called `word` (by name or alias) among `parent`'s children.
const CommandSpec* FindCommand(const CommandSpec& parent, const std::string& word);

// "int" and "string" for flags that take a value, else empty.
std::string TypeName(FlagType type);

}  // namespace kelp::cmd
