#include <optional>

#include "cmd/kelp/choose_version.hpp"
#include "cmd/kelp/commands.hpp"
#include "core/check/doctor.hpp"
#include "core/check/shell_checks.hpp"
#include "core/config/config.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/settle.hpp"
#include "core/layout/store_change.hpp"
#include "core/layout/tree_check.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

using errorx::Status;

namespace {

// `use` of the version in use, with nothing that a killed run left to
// settle, would write nothing: it is answered under the shared store lock,
// and neither the exclusive lock nor config.toml's is taken. No change of the
// store is half-made while the shared lock is held, and config.toml is read
// whole, so what is read is a state the root was in. A run that writes
// nothing loses no other run's change. Nothing when the change has to be
// made, or tried, under the exclusive lock.
std::optional<Status> UnchangedUse(const std::string& name) {
  auto root = config::GetInstallation();
  if (!root.ok()) return std::nullopt;
  std::optional<Status> answer;
  const Status read = version::WithReadLockedStore([&](const version::Store& store) -> Status {
    auto same = layout::RecordsUseAlready(store, name);
    if (same.ok() && *same && layout::NothingToSettle(*root, store))
      answer = layout::CheckRecordedTree(store.Versions.at(name));
    return {};
  });
  if (!read.ok()) return std::nullopt;
  return answer;
}

// Records the version in use of the root in effect under the store lock, so
// that an uninstall running meanwhile cannot leave it naming a removed version.
// What a killed removal left is settled first: a tree it set aside comes
// back before its version is looked at.
Status UseInstalled(const std::string& name) {
  if (auto kept = UnchangedUse(name)) return *kept;
  layout::StoreJournal journal;
  return layout::WithSettledStore(journal, [&](version::Store& store) -> Status {
    const auto found = store.Versions.find(name);
    if (found == store.Versions.end())
      return errorx::Warnf("%s not found in local, use command \"kelp install %s\" to install", name.c_str(),
                           name.c_str());
    KELP_TRY(layout::CheckRecordedTree(found->second));
    return journal.RecordUse(store, name);
  });
}

}  // namespace

Status RunUseVersion(const std::string& version, bool mod) {
  KELP_TRY_ASSIGN(found, ChooseInstalled(version, mod));
  KELP_TRY(UseInstalled(found->Version));
  helper::Tipf("Use %s now", found->Version.c_str());
  // The switch is recorded all the same; a shell that never evaluated
  // kelp's lines keeps running another go, which looks like a failed use.
  if (auto root = config::GetInstallation(); root.ok()) {
    const check::ShellView shell = check::ReadShellView();
    if (!check::RunsKelpsGo(shell, *root))
      helper::Tipf("This shell does not run kelp's go: run %s here, and add it to your shell's rc file",
                   check::LinkedProfileLine(shell).c_str());
  }
  return {};
}

Status RunUse(const std::string& version) { return RunUseVersion(version, false); }

Status UseCommand(const UseOptions& options, const Args& args) { return RunUseVersion(FirstArg(args), options.mod); }

}  // namespace kelp::cmd
