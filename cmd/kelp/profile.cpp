#include "cmd/kelp/commands.hpp"

#include <cstdio>
#include <optional>

#include "core/config/config.hpp"
#include "core/helper/path.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/current_link.hpp"
#include "core/layout/tree_check.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/platform.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/paths.hpp"
#include "core/root/owned_names.hpp"
#include "core/shell/activation_lines.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

errorx::Result<std::string> RunProfile(const std::string& word) {
  KELP_TRY_ASSIGN(dialect, shell::ParseDialect(word));
  KELP_TRY_ASSIGN(store, version::ReadStore());
  KELP_TRY_ASSIGN(use, layout::ReadVersionInUse());
  if (use->empty()) return errorx::Warnf("no using version");
  const auto record = store->Versions.find(*use);
  if (record == store->Versions.end()) return errorx::Errorf("using version %s not exist", use->c_str());
  KELP_TRY(layout::CheckInStore(record->second));
  const bool posix_lines = *dialect == shell::Dialect::kBash || *dialect == shell::Dialect::kZsh;
  if (posix_lines && platform::kIsWindows)
    helper::Tipf("warn: bash style profile not support for windows, you should use --shell=gitbash");
  return shell::VersionLines(*dialect, record->second.Path);
}

// The linked form names no version: it reads no store, and works before
// anything is installed. Only when the link is missing does it look at
// `use`: a version in use that no link leads to is one that a --link shell
// would silently miss, as where the file system makes no links.
errorx::Result<std::string> RunProfileLink(const std::string& word) {
  KELP_TRY_ASSIGN(dialect, shell::ParseDialect(word));
  KELP_TRY_ASSIGN(root, config::GetInstallation());
  KELP_TRY_ASSIGN(linked, layout::CurrentLinkRelease());
  if (linked->empty()) {
    KELP_TRY_ASSIGN(use, layout::ReadVersionInUse());
    if (!use->empty())
      return errorx::Plainf(
          "no link %s leads to %s, the version in use, so a --link shell cannot follow it (where no link can be "
          "made, kelp use says so); run kelp profile without --link",
          platform::ShownPath(helper::JoinPath(*root, root::kCurrentLinkName)).c_str(), use->c_str());
  }
  return shell::LinkLines(*dialect, *root);
}

// Without --shell, the lines are for the shell that $SHELL names.
std::string ShellWord(const std::optional<std::string>& given) {
  if (given) return *given;
  const char* login_shell = platform::GetEnv("SHELL");
  return shell::DefaultShellWord(login_shell == nullptr ? "" : login_shell, platform::kIsWindows);
}

errorx::Status ProfileCommand(const ProfileOptions& options, const Args&) {
  const std::string word = ShellWord(options.shell);
  KELP_TRY_ASSIGN(profile, options.link ? RunProfileLink(word) : RunProfile(word));
  std::fputs(profile->c_str(), stdout);
  std::fputc('\n', stdout);
  return {};
}

}  // namespace kelp::cmd
