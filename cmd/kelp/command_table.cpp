/*
 * Builds the tree of kelp's commands, with their flags, help texts and start functions. A flag is
 * declared against a field of the command's options struct, which supplies its type, its default
 * and the place a parsed value goes. Runnable packs this into a start function that makes fresh
 * options for each run and returns pointers to their fields, along with a run function that reads
 * them. The targets therefore have to be filled before run is called. RootCommand builds the tree
 * at its first call and keeps it, so references and FindCommand's pointers into it stay valid.
 */
#include "cmd/kelp/command_table.hpp"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "cmd/kelp/completion.hpp"
#include "core/platform.hpp"
#include "core/shell/dialect.hpp"

namespace kelp::cmd {
namespace {

// The overloads decide which default help gets, where an empty text means none. A switch has none
// to show, whatever its value.
std::string DefaultText(bool) { return ""; }
// Zero counts as no default, while a field that starts at 20 gives "20".
std::string DefaultText(int value) { return value == 0 ? "" : std::to_string(value); }
// An unset text and one set to the empty string look the same here.
std::string DefaultText(const std::optional<std::string>& value) { return value.value_or(""); }

// Whatever is neither bool nor int counts as text. DefaultText still limits the fields, since a
// type that none of its overloads takes does not compile.
template <class Field>
constexpr FlagType TypeOf() {
  if constexpr (std::is_same_v<Field, bool>) return FlagType::kBool;
  if constexpr (std::is_same_v<Field, int>) return FlagType::kInt;
  return FlagType::kText;
}

// One default-made object for each options type, built at first use. It is const, so a run cannot
// change the defaults that help shows.
template <class Options>
const Options& Defaults() {
  static const Options defaults{};
  return defaults;
}

// A flag declared against the field of Options (or of a base of it) that
// it sets: its type and the default that help shows come from the field.
template <class Options>
struct Flag {
  // Owner is deduced apart from Options because a pointer to an inherited member has the base's
  // type: &Derived::lines is an int Base::* when Base declares lines. The constraint refuses
  // fields of unrelated structs. The constructor is not explicit, so the braced lists in the table
  // turn into flags.
  template <class Field, class Owner>
  requires std::is_base_of_v<Owner, Options> Flag(std::string shorthand, std::string name, Field Owner::*field,
                                                  std::string help, Completes values = Completes::kNothing)
      : described{std::move(shorthand), std::move(name), TypeOf<Field>(), DefaultText(Defaults<Options>().*field),
                  std::move(help),      values},
        target([field](Options& options) -> FlagTarget { return &(options.*field); }) {}

  // The part that needs no options object; Runnable copies it into the command's flags.
  FlagSpec described;
  // Captures the member pointer alone and is given the object later, so one declaration serves
  // each run's new options.
  std::function<FlagTarget(Options&)> target;
};

// A runnable command as declared: its flags, and a start that makes fresh
// options for each run. `command_line` is the field that takes the words of
// a program the command runs.
template <class Options>
CommandSpec Runnable(CommandSpec command, std::vector<Flag<Options>> flags,
                     errorx::Status (*run)(const Options&, const Args&), Args Options::*command_line = nullptr) {
  // The descriptions are copied before the move in the next statement, which hands the flags over
  // to the closure. Swapping the two would leave the command without described flags.
  for (const auto& flag : flags) command.flags.push_back(flag.described);
  command.start = [flags = std::move(flags), run, command_line] {
    // The options live on the heap and are shared with the run closure below. The targets are
    // plain pointers into them, so they are valid only while that closure or a copy of it exists.
    // Moving the Invocation does not move the options.
    auto options = std::make_shared<Options>();
    Invocation invocation;
    // Targets come in the order of the flags, so the target at an index belongs to the flag at
    // that index. This holds because no command passed to Runnable brings flags of its own.
    for (const auto& flag : flags) invocation.targets.push_back(flag.target(*options));
    // Stays unset unless the command names a field for such words; in this table only exec does.
    if (command_line != nullptr) invocation.command_line = &((*options).*command_line);
    // The options are read when run is called, not when it is made, so values stored through the
    // targets in between are seen.
    invocation.run = [options, run](const Args& args) { return run(*options, args); };
    return invocation;
  };
  return command;
}

// For commands that take no flags: there are no targets and no command line, and the function
// itself is the run.
CommandSpec Runnable(CommandSpec command, errorx::Status (*run)(const Args&)) {
  command.start = [run] { return Invocation{{}, nullptr, run}; };
  return command;
}

// The commands in a vector, moved there: a braced list would copy each one,
// and the table is built at every start.
template <class... Commands>
std::vector<CommandSpec> Children(Commands&&... commands) {
  std::vector<CommandSpec> children;
  // The size is known from the pack, so the vector allocates once and no command has to move again
  // as it grows.
  children.reserve(sizeof...(commands));
  (children.push_back(std::forward<Commands>(commands)), ...);
  return children;
}

// The part of the `list` and `search` help that says what the pattern and
// the filter flags mean.
std::string FilterHelp(const std::string& things) {
  // The noun is put in twice: "releases" gives "the first n matching releases" and later "all the
  // matching releases". The text ends with a line break, so a caller appends it last.
  return "The pattern is a regular expression, found anywhere in a name: 1\\.22 matches go1.22.3 and\n"
         "go1.22rc1. -n shows the first n matching " +
         things +
         " (20 unless given, all with -1), and -c counts\nwhat -n lets through: -c -n -1 counts all the matching " +
         things + ".\n";
}

// The flags that `list` and `search` share.
template <class Options>
std::vector<Flag<Options>> FilterFlags() {
  // Works for any options type that has these four members, its own or inherited. The vector is
  // returned by value, so a command can add flags of its own, as search does.
  return {
      {"n", "lines", &Options::lines, "number of lines to display, list all if n=-1"},
      {"c", "count", &Options::count, "show count of matching versions"},
      {"", "ascend", &Options::ascend, "sort by version in ascending order"},
      {"", "json", &Options::json, "print the result as one JSON document"},
  };
}

// Shared by exec, install and use; each of their options types has to have a mod member.
template <class Options>
Flag<Options> ModFlag() {
  return {"", "mod", &Options::mod, "take the version from the nearest go.work or go.mod"};
}

// One child for each shell that CompletionShells lists, in that order. The parent does not go
// through Runnable, so it gets no start function; only its children do.
CommandSpec CompletionCommand() {
  CommandSpec completion{.name = "completion",
                         .short_help = "Generate the autocompletion script for the specified shell",
                         .long_help =
                             "Generate the autocompletion script for kelp for the specified shell.\n"
                             "See each sub-command's help for details on how to use the generated script.\n"};
  for (const auto& shell : CompletionShells()) {
    // The options type is written out because a braced flag list gives the compiler nothing to
    // deduce it from.
    completion.children.push_back(Runnable<CompletionOptions>(
        {.name = shell.name,
         .short_help = "Generate the autocompletion script for " + shell.name,
         .long_help = shell.long_help,
         .output = Output::kShellCode},
        {{"", "no-descriptions", &CompletionOptions::no_descriptions, "disable completion descriptions"}}, shell.run));
  }
  return completion;
}

// VersionFlag has a static of its own, so calling it while RootCommand's static is still being
// built does not re-enter that one.
CommandSpec BuildRoot() {
  CommandSpec root{
      .name = "kelp", .short_help = "kelp is a tool to manage local Go versions", .flags = {VersionFlag()}};
  // The order of this list does not matter, as it is sorted below. A command with flags names its
  // options type and gives a function that takes those options; one without flags uses the plain
  // overload, as purge, uninstall and version do.
  root.children = Children(
      Runnable<ConfigOptions>({.name = "config",
                               .aliases = {"cfg"},
                               .short_help = "Manage kelp configs",
                               .long_help = "Show the settings of config.toml, write them with -w key=value ..., or "
                                            "unset them with -u key ...\n\n"
                                            "Keys:\n"
                                            "  listapi   the release index URL (KELP_VERSION overrides it)\n"
                                            "  mirror    the URL the archives are downloaded from (KELP_MIRROR)\n"
                                            "  proxy     the proxy for every request; unset: HTTPS_PROXY and the "
                                            "like\n"
                                            "  install   the installation root, an absolute path (KELP_INSTALL)\n"
                                            "  use       the version in use of the configured root; kelp use "
                                            "sets it\n"
                                            "  goproxy   Go module proxies to install from, GOPROXY syntax "
                                            "(KELP_GOPROXY)\n"
                                            "  gosumdb   the checksum database that proves them, GOSUMDB syntax "
                                            "(KELP_GOSUMDB)\n"},
                              {{"w", "write", &ConfigOptions::write, "write configs with key=value pairs"},
                               {"u", "unset", &ConfigOptions::unset, "unset configs with keys"}},
                              ConfigCommand),
      Runnable<CurrentOptions>({.name = "current", .short_help = "Show current using Go version"},
                               {{"", "json", &CurrentOptions::json, "print the result as one JSON document"}},
                               CurrentCommand),
      Runnable<DoctorOptions>(
          {.name = "doctor",
           .short_help = "Report what is wrong with the installation and how to fix it",
           .long_help = "Report what is wrong with the installation and how to fix it, one line per problem;\n"
                        "the exit status is 1 when there is any. Records without trees, trees without records,\n"
                        "trash a stopped removal left, the current link, launchers, the go and GOROOT a shell\n"
                        "gets, and the shell's rc file are checked. --fix repairs what kelp owns and reports\n"
                        "what is left."},
          {{"", "fix", &DoctorOptions::fix, "repair what kelp owns: records, trash, the link, launchers"},
           {"", "json", &DoctorOptions::json, "print the result as one JSON document"}},
          DoctorCommand),
      Runnable<ExecOptions>({.name = "exec",
                             .short_help = "Run a command with specified Go version",
                             .long_help = "Run a command with GOROOT and PATH of an installed Go version.\n"
                                          "The command replaces kelp, so its exit status and signals are the "
                                          "command's.",
                             .argument = {"version", Completes::kInstalled, true},
                             .use_suffix = " [--] <command> [args...]",
                             .output = Output::kOtherProgram,
                             .command_start = ExecCommandStart},
                            {ModFlag<ExecOptions>()}, ExecCommand, &ExecOptions::command),
      Runnable<InstallOptions>({.name = "install",
                                .aliases = {"i"},
                                .short_help = "Install specified Go version",
                                .long_help = "Install each version named, one after the other, or without one the "
                                             "newest stable release.\nA version that fails neither stops nor undoes "
                                             "the others; the exit status is then 1, and\nthe last line on standard "
                                             "error names the versions that failed. --use takes one version.\n",
                                .argument = {"version", Completes::kReleases, false, true}},
                               {{"", "use", &InstallOptions::use, "install then use"}, ModFlag<InstallOptions>()},
                               InstallCommand),
      Runnable<ListOptions>({.name = "list",
                             .aliases = {"ls"},
                             .short_help = "List local installed Go versions",
                             .long_help = "List local installed Go versions, newest first; the one in use is marked "
                                          "(*).\n\n" +
                                          FilterHelp("versions"),
                             .argument = {"pattern"}},
                            FilterFlags<ListOptions>(), ListCommand),
      Runnable<ProfileOptions>(
          {.name = "profile", .short_help = "Show profile env", .output = Output::kShellCode},
          {{"", "shell", &ProfileOptions::shell, shell::ShellFlagHelp(platform::kIsWindows), Completes::kDialects},
           {"", "link", &ProfileOptions::link,
            "follow the version in use through <install>/current, without evaluating again"}},
          ProfileCommand),
      Runnable<PruneOptions>(
          {.name = "prune",
           .short_help = "Remove the installed versions that newer installed patches supersede",
           .long_help = "Remove every installed release that a newer installed stable patch of its line supersedes\n"
                        "(go1.21.3 beside go1.21.13), and the release candidates and betas of a line with an\n"
                        "installed stable release, as uninstall removes them. The version in use stays, and so\n"
                        "does each that --keep names: releases, or language versions for all of a line\n"
                        "(--keep go1.21.3,1.20).\n"},
          {{"", "dry-run", &PruneOptions::dry_run, "list what would be removed, and remove nothing"},
           {"", "keep", &PruneOptions::keep, "versions to keep, separated by commas", Completes::kInstalled},
           {"", "json", &PruneOptions::json, "print the result as one JSON document"}},
          PruneCommand),
      Runnable({.name = "purge", .short_help = "Purge all the cache and local installed versions"}, PurgeCommand),
      [] {
        // Search starts from the flags it shares with list and appends its own, which a single
        // braced list could not express; hence a lambda that is called on the spot.
        auto flags = FilterFlags<SearchOptions>();
        flags.push_back(
            {"", "offline", &SearchOptions::offline, "read only the index cached by the last search or install"});
        flags.push_back({"", "unstable", &SearchOptions::unstable, "show unstable versions"});
        flags.push_back({"", "goproxy", &SearchOptions::goproxy,
                         "list the releases of the goproxy setting's module proxies, not the index"});
        return Runnable<SearchOptions>(
            {.name = "search",
             .short_help = "Search available go versions from remote",
             .long_help = "Search available go versions from remote, newest first: the stable releases, and with "
                          "--unstable the release\ncandidates and betas too.\n\n" +
                          FilterHelp("releases"),
             .argument = {"pattern"}},
            std::move(flags), SearchCommand);
      }(),
      Runnable({.name = "uninstall",
                .aliases = {"ui"},
                .short_help = "Uninstall specified Go version",
                .long_help = "Uninstall each version named, one after the other. A version that fails does not stop\n"
                             "the others; the exit status is then 1, and the last line on standard error names the\n"
                             "versions that failed.\n",
                .argument = {"version", Completes::kInstalled, true, true}},
               UninstallCommand),
      Runnable<UseOptions>({.name = "use",
                            .short_help = "Use specified Go version",
                            .argument = {"version", Completes::kInstalled, true}},
                           {ModFlag<UseOptions>()}, UseCommand),
      Runnable({.name = "version", .short_help = "Show kelp version"}, VersionCommand),
      // Not runnable: the front end answers it from this tree.
      CommandSpec{.name = "help",
                  .short_help = "Help about any command",
                  .long_help = "Help provides help for any command in the application.\nSimply type kelp help [path to "
                               "command] for full details.",
                  .argument = {"command", Completes::kCommands}},
      CompletionCommand());
  // Orders the top level by name: completion, passed last above, comes out first. The sort
  // compares names only and leaves the children of each command as they were.
  std::sort(root.children.begin(), root.children.end(),
            [](const CommandSpec& a, const CommandSpec& b) { return a.name < b.name; });
  return root;
}

}  // namespace

// A local static is built once, at the first call, even when threads race for it. Being built on
// demand, it also does not depend on the order in which the globals of other source files are
// initialised.
const CommandSpec& RootCommand() {
  static const CommandSpec root = BuildRoot();
  return root;
}

// Not among the root's flags, where BuildRoot lists only the version flag, so code that walks the
// tree does not meet it and has to ask for it here.
const FlagSpec& SilenceFlag() {
  static const FlagSpec silence{"s", "silence", FlagType::kBool, "", "Do not show any tip, warn, error"};
  return silence;
}

// The root's flag list holds a copy of this, so the two have to be compared by name, not by
// address.
const FlagSpec& VersionFlag() {
  static const FlagSpec version{"v", "version", FlagType::kBool, "", "version for kelp"};
  return version;
}

// Looks at direct children only, by exact name or alias: "ls" finds list and "i" finds install,
// but a shell under completion takes a second call with that command as the parent. Gives null
// when nothing matches. The pointer leads into parent.children and is good only as long as that
// vector is unchanged.
const CommandSpec* FindCommand(const CommandSpec& parent, const std::string& word) {
  for (const auto& child : parent.children) {
    if (child.name == word) return &child;
    if (std::find(child.aliases.begin(), child.aliases.end(), word) != child.aliases.end()) return &child;
  }
  return nullptr;
}

// A switch takes no value, so its type has no name to show. With no default label, a compiler that
// warns about unhandled enumerators can point here when a FlagType is added.
std::string TypeName(FlagType type) {
  switch (type) {
    case FlagType::kInt: return "int";
    case FlagType::kText: return "string";
    case FlagType::kBool: break;
  }
  return "";
}

}  // namespace kelp::cmd
