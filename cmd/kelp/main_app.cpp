#include "cmd/kelp/main_app.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "cmd/kelp/command_table.hpp"
#include "cmd/kelp/help.hpp"
#include "cmd/kelp/unknown_command.hpp"
#include "core/helper/tipf.hpp"
#include "pkg/errorx/fault.hpp"

namespace kelp::cmd {

Flags flags;

namespace {

using CommandPath = std::vector<const CommandSpec*>;

// Binds a command's flags to the shared flag variables.
void AddFlags(CLI::App& app, const CommandSpec& command) {
  for (const auto& flag : command.flags) {
    const std::string names = (flag.shorthand.empty() ? "" : "-" + flag.shorthand + ",") + "--" + flag.name;
    if (flag.name == "lines") {
      app.add_option(names, flags.lines, flag.help);
    } else if (flag.name == "shell") {
      app.add_option(names, flags.shell, flag.help);
    } else {
      bool* target = flag.name == "write"    ? &flags.write
                     : flag.name == "unset"  ? &flags.unset
                     : flag.name == "use"    ? &flags.use
                     : flag.name == "count"  ? &flags.count
                     : flag.name == "ascend" ? &flags.ascend
                     : flag.name == "unstable" ? &flags.unstable
                                               : nullptr;
      if (target != nullptr) app.add_flag(names, *target, flag.help);
      else app.add_flag(names, flag.help);
    }
  }
}

struct Parser {
  CLI::App app{"kelp", "kelp"};
  std::vector<std::pair<const CommandSpec*, CLI::App*>> commands;
  Args positional;
};

void AddCommands(Parser& parser, CLI::App& parent, const CommandSpec& spec) {
  for (const auto& child : spec.children) {
    CLI::App* app = parent.add_subcommand(child.name, child.short_help);
    for (const auto& alias : child.aliases) app->alias(alias);
    app->fallthrough();
    AddFlags(*app, child);
    app->add_option("args", parser.positional);
    parser.commands.emplace_back(&child, app);
    AddCommands(parser, *app, child);
  }
}

// The chain of commands the parser selected, the root first.
CommandPath SelectedPath(const Parser& parser) {
  CommandPath path = {&RootCommand()};
  for (const auto& [spec, app] : parser.commands) {
    if (app->parsed() == 0) continue;
    // Children come after their parent in the list, so the chain grows in order.
    path.push_back(spec);
  }
  return path;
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

// Prints an error by its kind and decides the exit status: a warning goes to
// standard output as its bare message, everything else to standard error.
int Report(const errorx::Status& status, bool silenced) {
  if (status.ok()) return 0;
  const errorx::Error& error = status.error();
  if (!silenced) {
    if (error.IsKindError() && error.Kind() != "error") {
      std::fprintf(stdout, "%s\n", error.Message().c_str());
    } else {
      std::fprintf(stderr, "%s\n", error.Text().c_str());
    }
  }
  return error.Satisfied() ? 0 : 1;
}

int Run(int argc, char** argv) {
  const Args args(argv + 1, argv + argc);
  if (auto unknown = UnknownCommandError(RootCommand(), args)) {
    std::fprintf(stderr, "%s\n", unknown->c_str());
    return 1;
  }
  // `help` takes command words as its topic; the parser would take them for
  // commands to run.
  const auto first_word = FirstCommandWord(args);
  if (first_word != args.end() && *first_word == "help") {
    Args topic;
    for (auto it = first_word + 1; it != args.end(); ++it)
      if (it->empty() || (*it)[0] != '-') topic.push_back(*it);
    return RunHelp(topic);
  }
  Parser parser;
  parser.app.add_flag("-s,--silence", flags.silence, SilenceFlag().help);
  AddCommands(parser, parser.app, RootCommand());
  try {
    parser.app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    PrintHelp(SelectedPath(parser));
    return 0;
  } catch (const CLI::ParseError& error) {
    return Report(errorx::Status(errorx::Error(error.what())), flags.silence);
  }
  Silence = flags.silence;
  const CommandPath path = SelectedPath(parser);
  const CommandSpec& command = *path.back();
  if (command.run == nullptr) {
    PrintHelp(path);
    return 0;
  }
  return Report(command.run(parser.positional), flags.silence);
}

}  // namespace

int Main(int argc, char** argv) {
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
