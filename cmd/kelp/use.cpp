#include "cmd/kelp/choose_version.hpp"
#include "cmd/kelp/commands.hpp"
#include "core/config/config.hpp"
#include "core/helper/path.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/owned_names.hpp"
#include "core/layout/settle.hpp"
#include "core/layout/tree_check.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

using errorx::Status;

namespace {

// Records the version in use of the root in effect under the store lock, so
// that an uninstall running meanwhile cannot leave it naming a removed version.
// What a killed removal left is settled first: a tree it set aside comes
// back before its version is looked at.
Status UseInstalled(const std::string& name) {
  auto root = config::GetInstallation();
  if (!root.ok()) return root.error();
  layout::Trash debris(JoinPath(*root, layout::kStoreDirName));
  const Status used = version::WithLockedStore([&](version::Store& store, const std::string&) -> Status {
    KELP_TRY(layout::SettleStore(*root, store, debris));
    const auto found = store.Versions.find(name);
    if (found == store.Versions.end())
      return errorx::Warnf("%s not found in local, use command \"kelp install %s\" to install", name.c_str(),
                           name.c_str());
    KELP_TRY(layout::CheckRecordedTree(found->second));
    return layout::RecordVersionInUse(store, name);
  });
  (void)debris.Empty();
  return used;
}

}  // namespace

Status RunUseVersion(const std::string& version, bool mod) {
  auto found = ChooseInstalled(version, mod);
  if (!found.ok()) return found.error();
  KELP_TRY(UseInstalled(found->Version));
  Tipf("Use %s now", found->Version.c_str());
  return {};
}

Status RunUse(const std::string& version) { return RunUseVersion(version, false); }

Status UseCommand(const UseOptions& options, const Args& args) { return RunUseVersion(FirstArg(args), options.mod); }

}  // namespace kelp::cmd
