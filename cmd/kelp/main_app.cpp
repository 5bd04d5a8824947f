#include "cmd/kelp/main_app.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "cmd/kelp/command_table.hpp"
#include "cmd/kelp/complete.hpp"
#include "cmd/kelp/help.hpp"
#include "cmd/kelp/unknown_command.hpp"
#include "core/config/config.hpp"
#include "core/helper/interrupt.hpp"
#include "core/helper/redact.hpp"
#include "core/helper/tipf.hpp"
#include "pkg/errorx/fault.hpp"

namespace kelp::cmd {

namespace {

using CommandPath = std::vector<const CommandSpec*>;

std::string FlagNames(const FlagSpec& flag) {
  return (flag.shorthand.empty() ? "" : "-" + flag.shorthand + ",") + "--" + flag.name;
}

// Binds one flag to its field in the running command's options.
void Bind(CLI::App& app, const FlagSpec& flag, FlagTarget target) {
  const std::string names = FlagNames(flag);
  if (auto* value = std::get_if<bool*>(&target))
    app.add_flag(names, **value, flag.help);
  else if (auto* number = std::get_if<int*>(&target))
    app.add_option(names, **number, flag.help);
  else
    app.add_option_function<std::string>(
        names, [given = std::get<std::optional<std::string>*>(target)](const std::string& word) { *given = word; },
        flag.help);
}

// A parser for one command of the tree. Only the chosen command's own flags
// and --silence are known to it, so positional arguments are never taken
// for other commands' names (`kelp config -u use` unsets `use`).
struct Parser {
  Parser(const CommandSpec& command, const Invocation& invocation) : app(command.short_help, command.name) {
    app.add_flag("-s,--silence", silence, SilenceFlag().help);
    for (size_t i = 0; i < command.flags.size() && i < invocation.targets.size(); ++i)
      Bind(app, command.flags[i], invocation.targets[i]);
    app.add_option("args", positional);
  }
  CLI::App app;
  bool silence = false;
  Args positional;
};

// The command words of args resolved down the tree, removed from args.
CommandPath ResolveCommand(Args& args) {
  CommandPath path = {&RootCommand()};
  for (auto word = FirstCommandWord(args); word != args.end(); word = FirstCommandWord(args)) {
    const CommandSpec* next = FindCommand(*path.back(), *word);
    if (next == nullptr) break;
    path.push_back(next);
    args.erase(word);
    if (next->children.empty()) break;
  }
  return path;
}

std::string RenderPath(const CommandPath& path) {
  std::string out;
  for (const CommandSpec* command : path) out += (out.empty() ? "" : " ") + command->name;
  return out;
}

void PrintHelp(const CommandPath& path) { std::fputs(RenderHelp(path).c_str(), stdout); }

// `kelp help [command...]`.
int RunHelp(const Args& topic) {
  CommandPath path = {&RootCommand()};
  for (const auto& word : topic) {
    const CommandSpec* next = FindCommand(*path.back(), word);
    if (next == nullptr) {
      std::fprintf(stderr, "Unknown help topic [`%s`]\n", word.c_str());
      return 1;
    }
    path.push_back(next);
  }
  PrintHelp(path);
  return 0;
}

// Prints an error by its kind and decides the exit status (127 for a
// program that cannot be found, as shells give). A warning shows
// its bare message, anything else its whole text; all go to standard error,
// except a warning that is the command's answer ("already installed", exit
// status 0), which goes to `answers`: standard output, unless that carries
// shell code or another program's output.
int Report(const errorx::Status& status, bool silenced, std::FILE* answers = stdout) {
  // A run asked to stop ends as the signal says, unless it got its work done
  // all the same: an install whose tree is in place and recorded is complete.
  if (helper::Interrupted() != 0 && !status.ok()) {
    if (!silenced) std::fprintf(stderr, "%s\n", helper::RedactText(status.error().Text()).c_str());
    return 128 + helper::Interrupted();
  }
  if (status.ok()) return 0;
  const errorx::Error& error = status.error();
  const bool satisfied = error.Is(errorx::Code::kSatisfied);
  if (!silenced) {
    // Whatever a message quotes, a URL's password never reaches the screen.
    if (error.IsKindError() && error.Kind() != "error") {
      std::fprintf(satisfied ? answers : stderr, "%s\n", helper::RedactText(error.Message()).c_str());
    } else {
      std::fprintf(stderr, "%s\n", helper::RedactText(error.Text()).c_str());
    }
  }
  if (error.Is(errorx::Code::kNoProgram)) return 127;
  return satisfied ? 0 : 1;
}

// Moves the words of the program that the command runs, and a "--" before
// them, out of args into its options: they are never kelp's flags.
void TakeCommandLine(const CommandSpec& command, const Invocation& invocation, Args& args) {
  if (command.command_start == nullptr || invocation.command_line == nullptr) return;
  const size_t start = std::min(command.command_start(args), args.size());
  invocation.command_line->assign(args.begin() + static_cast<std::ptrdiff_t>(start), args.end());
  args.resize(start);
  if (!args.empty() && args.back() == "--") args.pop_back();
}

int Run(int argc, char** argv) {
  Args args(argv + 1, argv + argc);
  // The shells' completion functions call this hidden command at every
  // <TAB>; it is in no table, so neither help nor completion shows it.
  if (!args.empty() && args.front() == "__complete") return RunComplete(Args(args.begin() + 1, args.end()));
  if (auto unknown = UnknownCommandError(RootCommand(), args)) {
    std::fprintf(stderr, "%s\n", unknown->c_str());
    return 1;
  }
  const CommandPath path = ResolveCommand(args);
  const CommandSpec& command = *path.back();
  // `help` takes command words as its topic.
  if (command.name == "help" && path.size() == 2) {
    Args topic;
    for (const auto& arg : args)
      if (arg.empty() || arg[0] != '-') topic.push_back(arg);
    return RunHelp(topic);
  }
  if (path.size() == 1 && std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        return arg == "--" + VersionFlag().name || arg == "-" + VersionFlag().shorthand;
      }))
    return Report(VersionCommand({}), false);
  if (const auto extra = FirstCommandWord(args); !command.children.empty() && extra != args.end()) {
    std::fprintf(stderr, "unknown command \"%s\" for \"%s\"\n", extra->c_str(), RenderPath(path).c_str());
    return 1;
  }
  Invocation invocation = command.start ? command.start() : Invocation{};
  TakeCommandLine(command, invocation, args);
  Parser parser(command, invocation);
  try {
    parser.app.parse(Args(args.rbegin(), args.rend()));
  } catch (const CLI::CallForHelp&) {
    PrintHelp(path);
    return 0;
  } catch (const CLI::ExtrasError& error) {
    // Near flags are suggested as near commands are.
    const auto unknown = UnknownFlagError(command, RenderPath(path), args);
    return Report(errorx::Status(errorx::Error(unknown ? *unknown : error.what())), parser.silence);
  } catch (const CLI::ParseError& error) {
    return Report(errorx::Status(errorx::Error(error.what())), parser.silence);
  }
  helper::Silence = parser.silence;
  if (!invocation.run) {
    PrintHelp(path);
    return 0;
  }
  // Output that a shell evaluates or that is another program's own keeps
  // kelp's tips and warnings out of it.
  const bool own_output = command.output == Output::kResult;
  helper::TipsOnStderr = !own_output;
  return Report(invocation.run(parser.positional), parser.silence, own_output ? stdout : stderr);
}

}  // namespace

int Main(int argc, char** argv) {
  const config::RunScope run;
  try {
    return Run(argc, argv);
  } catch (const errorx::Fault& fault) {
    std::fprintf(stderr, "%s\n", fault.what());
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "%s\n", fault.what());
  }
  return 1;
}

}  // namespace kelp::cmd
