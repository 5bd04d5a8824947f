#pragma once

#include <string>
#include <vector>

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::cmd {

using Args = std::vector<std::string>;

// The values of the command-line flags, read by the command wrappers. The
// --lines, --count and --ascend flags of `list` and `search` share one each.
struct Flags {
  bool silence = false;
  bool write = false;
  bool unset = false;
  bool use = false;
  int lines = 20;
  bool count = false;
  bool ascend = false;
  bool unstable = false;
  bool mod = false;   // the version comes from the nearest go.work or go.mod
  bool link = false;  // profile: follow <root>/current
  bool offline = false;
  bool json = false;
  bool no_descriptions = false;
  std::string shell = "gitbash";
  Args command;  // exec: everything after "--"
};
extern Flags flags;

// The first positional argument, or empty text.
inline std::string FirstArg(const Args& args) { return args.empty() ? std::string() : args.front(); }

// Command actions.
errorx::Status RunInstall(const std::string& version, bool use);
errorx::Result<std::vector<Version>> RunList(const std::string& pattern, int lines, bool ascend);
// What `search` found, and where from when it was not the live index.
struct SearchResult {
  std::vector<Version> versions;
  std::string notice;  // for standard error: the cached copy's age, and why it was used
};
errorx::Result<SearchResult> RunSearch(const std::string& pattern, int lines, bool ascend, bool unstable, bool offline);
errorx::Status RunUse(const std::string& version);
errorx::Status RunUseVersion(const std::string& version, bool mod);
errorx::Result<std::string> RunCurrent();
errorx::Result<std::string> RunProfile(const std::string& shell);
errorx::Result<std::string> RunProfileLink(const std::string& shell);
// Returns only when the command cannot be started.
errorx::Status RunExec(const std::string& version, bool mod, const Args& command);
errorx::Status RunUninstall(const std::string& version);
errorx::Status RunClean();
errorx::Status WriteConfig(const Args& args);
errorx::Status UnsetConfig(const Args& args);
errorx::Result<std::string> ShowConfig();

// Command wrappers: take the positional arguments and the flags, call the
// action, print its result, and return its error.
errorx::Status ConfigCommand(const Args& args);
errorx::Status CurrentCommand(const Args& args);
errorx::Status ExecCommand(const Args& args);
errorx::Status InstallCommand(const Args& args);
errorx::Status ListCommand(const Args& args);
errorx::Status ProfileCommand(const Args& args);
errorx::Status PurgeCommand(const Args& args);
errorx::Status SearchCommand(const Args& args);
errorx::Status UninstallCommand(const Args& args);
errorx::Status UseCommand(const Args& args);
errorx::Status VersionCommand(const Args& args);

}  // namespace kelp::cmd
