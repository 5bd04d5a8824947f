#include "cmd/kelp/command_table.hpp"

#include <algorithm>

#include "cmd/kelp/completion.hpp"

namespace kelp::cmd {
namespace {

const FlagSpec kLines{"n", "lines", "int", "20", "number of lines to display, list all if n=-1"};
const FlagSpec kCount{"c", "count", "", "", "show count of matching versions"};
const FlagSpec kAscend{"", "ascend", "", "", "sort by version in ascending order"};
const FlagSpec kMod{"", "mod", "", "", "take the version from the nearest go.work or go.mod"};
const FlagSpec kJson{"", "json", "", "", "print the result as one JSON document"};

CommandSpec CompletionCommand() {
  CommandSpec completion{"completion",
                         {},
                         "Generate the autocompletion script for the specified shell",
                         "Generate the autocompletion script for kelp for the specified shell.\n"
                         "See each sub-command's help for details on how to use the generated script.\n",
                         "",
                         {},
                         nullptr,
                         {}};
  for (const auto& shell : CompletionShells()) {
    completion.children.push_back({shell.name,
                                   {},
                                   "Generate the autocompletion script for " + shell.name,
                                   shell.long_help,
                                   "",
                                   {{"", "no-descriptions", "", "", "disable completion descriptions"}},
                                   shell.run,
                                   {}});
  }
  return completion;
}

CommandSpec BuildRoot() {
  CommandSpec root{"kelp", {}, "kelp is a tool to manage local Go versions", "", "", {}, nullptr, {}};
  root.children = {
      {"config",
       {"cfg"},
       "Manage kelp configs",
       "",
       "",
       {{"w", "write", "", "", "write configs with key=value pairs"},
        {"u", "unset", "", "", "unset configs with keys"}},
       ConfigCommand,
       {}},
      {"current", {}, "Show current using Go version", "", "", {kJson}, CurrentCommand, {}},
      {"exec",
       {},
       "Run a command with specified Go version",
       "Run a command with GOROOT and PATH of an installed Go version.\n"
       "The command replaces kelp, so its exit status and signals are the command's.",
       " <version> -- <command> [args...]",
       {kMod},
       ExecCommand,
       {}},
      {"install",
       {"i"},
       "Install specified Go version",
       "",
       "",
       {{"", "use", "", "", "install then use"}, kMod},
       InstallCommand,
       {}},
      {"list", {"ls"}, "List local installed Go versions", "", "", {kLines, kCount, kAscend, kJson}, ListCommand, {}},
      {"profile",
       {},
       "Show profile env",
       "",
       "",
       {{"", "shell", "string", "gitbash", "shell to use for profile"},
        {"", "link", "", "", "follow the version in use through <install>/current, without evaluating again"}},
       ProfileCommand,
       {}},
      {"purge", {}, "Purge all the cache and local installed versions", "", "", {}, PurgeCommand, {}},
      {"search",
       {},
       "Search available go versions from remote",
       "",
       "",
       {kLines,
        kCount,
        kAscend,
        kJson,
        {"", "offline", "", "", "read only the index cached by the last search or install"},
        {"", "unstable", "", "", "show unstable versions"}},
       SearchCommand,
       {}},
      {"uninstall", {"ui"}, "Uninstall specified Go version", "", "", {}, UninstallCommand, {}},
      {"use", {}, "Use specified Go version", "", "", {kMod}, UseCommand, {}},
      {"version", {}, "Show kelp version", "", "", {}, VersionCommand, {}},
      {"help",
       {},
       "Help about any command",
       "Help provides help for any command in the application.\nSimply type kelp help [path to command] for full "
       "details.",
       " [command]",
       {},
       nullptr,
       {}},
      CompletionCommand(),
  };
  std::sort(root.children.begin(), root.children.end(),
            [](const CommandSpec& a, const CommandSpec& b) { return a.name < b.name; });
  return root;
}

}  // namespace

const CommandSpec& RootCommand() {
  static const CommandSpec root = BuildRoot();
  return root;
}

const FlagSpec& SilenceFlag() {
  static const FlagSpec silence{"s", "silence", "", "", "Do not show any tip, warn, error"};
  return silence;
}

const CommandSpec* FindCommand(const CommandSpec& parent, const std::string& word) {
  for (const auto& child : parent.children) {
    if (child.name == word) return &child;
    if (std::find(child.aliases.begin(), child.aliases.end(), word) != child.aliases.end()) return &child;
  }
  return nullptr;
}

}  // namespace kelp::cmd
