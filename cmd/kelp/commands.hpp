#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/version/catalogue_records.hpp"
#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::cmd {

using Args = std::vector<std::string>;

// The options of each command, one field per flag. `list` and `search`
// share the filter flags.
struct ConfigOptions {
  bool write = false;
  bool unset = false;
};
struct CurrentOptions {
  bool json = false;
};
struct ExecOptions {
  bool mod = false;  // the version comes from the nearest go.work or go.mod
  Args command;      // the program's command line
};
struct InstallOptions {
  bool use = false;
  bool mod = false;
};
struct FilterOptions {
  int lines = 20;
  bool count = false;
  bool ascend = false;
  bool json = false;
};
using ListOptions = FilterOptions;
struct SearchOptions : FilterOptions {
  bool offline = false;
  bool unstable = false;
  bool goproxy = false;
};
struct ProfileOptions {
  std::optional<std::string> shell;  // none: the one $SHELL names
  bool link = false;                 // follow <root>/current
};
struct UseOptions {
  bool mod = false;
};
struct DoctorOptions {
  bool fix = false;
  bool json = false;
};
struct PruneOptions {
  bool dry_run = false;
  std::optional<std::string> keep;  // versions and language versions, comma-separated
  bool json = false;
};
struct CompletionOptions {
  bool no_descriptions = false;
};

// The first positional argument, or empty text.
inline std::string FirstArg(const Args& args) { return args.empty() ? std::string() : args.front(); }

// Command actions.
errorx::Status RunInstall(const std::string& version, bool use);
errorx::Result<std::vector<version::Version>> RunList(const std::string& pattern, int lines, bool ascend);
// What `search` found, and where from when it was not the live index.
struct SearchResult {
  version::Catalogue archives;
  std::string notice;  // for standard error: the cached copy's age, and why it was used
};
// With module proxies set (or `goproxy`, which requires them) the releases
// come from their @v/list, and the index is never fetched.
errorx::Result<SearchResult> RunSearch(const std::string& pattern, int lines, bool ascend, bool unstable, bool offline,
                                       bool goproxy = false);
errorx::Status RunUse(const std::string& version);
errorx::Status RunUseVersion(const std::string& version, bool mod);
errorx::Result<std::string> RunCurrent();
errorx::Result<std::string> RunProfile(const std::string& shell);
errorx::Result<std::string> RunProfileLink(const std::string& shell);
// Returns only when the command cannot be started.
errorx::Status RunExec(const std::string& version, bool mod, const Args& command);
errorx::Status RunUninstall(const std::string& version);
// One release that prune removed, or with a dry run would remove.
struct PrunedRelease {
  std::string name;
  std::string by;    // the newer stable release of its line that supersedes it
  std::string path;  // its tree
};
errorx::Result<std::vector<PrunedRelease>> RunPrune(const std::string& keep, bool dry_run);
errorx::Status RunClean();
errorx::Status WriteConfig(const Args& args);
errorx::Status UnsetConfig(const Args& args);
errorx::Result<std::string> ShowConfig();

// Command wrappers: take the options and the positional arguments, call
// the action, print its result, and return its error.
errorx::Status ConfigCommand(const ConfigOptions& options, const Args& args);
errorx::Status CurrentCommand(const CurrentOptions& options, const Args& args);
errorx::Status DoctorCommand(const DoctorOptions& options, const Args& args);
errorx::Status ExecCommand(const ExecOptions& options, const Args& args);
errorx::Status InstallCommand(const InstallOptions& options, const Args& args);
errorx::Status ListCommand(const ListOptions& options, const Args& args);
errorx::Status ProfileCommand(const ProfileOptions& options, const Args& args);
errorx::Status PruneCommand(const PruneOptions& options, const Args& args);
errorx::Status PurgeCommand(const Args& args);
errorx::Status SearchCommand(const SearchOptions& options, const Args& args);
errorx::Status UninstallCommand(const Args& args);
errorx::Status UseCommand(const UseOptions& options, const Args& args);
errorx::Status VersionCommand(const Args& args);

// Where exec's program begins in the words after "exec".
size_t ExecCommandStart(const Args& words);

}  // namespace kelp::cmd
