#include "cmd/kelp/commands.hpp"
#include "cmd/kelp/each_version.hpp"
#include "core/config/config.hpp"
#include "core/helper/check_version.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/current_link.hpp"
#include "core/layout/launcher.hpp"
#include "core/layout/store_tree.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

using errorx::Status;

namespace {}  // namespace

// The store is written first, then the configuration and the current link,
// and the tree goes last, so an interrupted run never leaves a record without
// its tree.
Status RunUninstall(const std::string& version) {
  if (version.empty()) return errorx::Warnf("no version specified");
  const CheckedVersion checked = CheckVersion(version);
  if (!checked.valid) return errorx::Warnf("invalid version %s", version.c_str());
  const std::string& name = checked.name;
  kelp::Version removed;
  KELP_TRY(UpdateStore([&](Store& store) -> Status {
    const auto found = store.Versions.find(name);
    if (found == store.Versions.end()) return errorx::Warnf("%s not installed", version.c_str());
    removed = found->second;
    // The launcher goes before its record: once the record is gone nothing
    // would own it, while a record without one regains it at its next install.
    if (Status unlinked = RemoveLauncher(name); !unlinked.ok()) return unlinked;
    store.Versions.erase(found);
    return {};
  }));
  KELP_TRY(ForgetVersionInUse(removed.Version));
  KELP_TRY(SyncCurrentLink());
  auto root = GetInstallation();
  if (!root.ok()) return root.error();
  KELP_TRY(RemoveRecordedTree(*root, removed));
  Tipf("Version %s uninstalled", version.c_str());
  return {};
}

Status UninstallCommand(const Args& args) {
  if (args.size() <= 1) return RunUninstall(FirstArg(args));
  return ForEachVersion(args, "uninstalled", RunUninstall);
}

}  // namespace kelp::cmd
