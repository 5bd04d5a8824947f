#include "core/layout/removal.hpp"

#include "core/config/config.hpp"
#include "core/helper/interrupt.hpp"
#include "core/helper/path.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/layout/current_link.hpp"
#include "core/layout/launcher.hpp"
#include "core/layout/owned_names.hpp"
#include "core/layout/settle.hpp"
#include "core/layout/store_tree.hpp"
#include "core/layout/trash.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/version/store.hpp"

namespace kelp::layout {

using errorx::Status;

namespace {

// Sets the recorded tree aside, unless it is not ours to remove: a record
// outside the store, or a link on the way, is dropped with a warning.
Status SetAsideRecorded(const std::string& root, const version::Version& record, Trash& removed) {
  if (record.Path.empty()) return {};
  auto no_link = NoLinkBelow(root, JoinPath(kStoreDirName, record.Version));
  if (!no_link.ok()) return no_link.error();
  if (!record.InStore || !*no_link) {
    WarnForeignTree(record);
    return {};
  }
  return removed.SetAside(record.Version);
}

// The version in use is forgotten when it is one of the removed versions;
// the link then follows what is in use.
Status DropActivation(const version::Store& after, const std::vector<Removal>& versions) {
  for (const Removal& version : versions) KELP_TRY(ForgetVersionInUse(version.name));
  auto use = ReadVersionInUse();
  if (!use.ok()) return use.error();
  return PointCurrentLink(after, *use);
}

Status DropRecords(const std::string& root, version::Store& store, const std::vector<Removal>& versions,
                   Trash& removed) {
  version::Store after = store;
  for (const Removal& version : versions) {
    KELP_TRY(SetAsideRecorded(root, store.Versions.at(version.name), removed));
    after.Versions.erase(version.name);
  }
  for (const Removal& version : versions) KELP_TRY(RemoveLauncher(version.name));
  KELP_TRY(DropActivation(after, versions));
  KELP_TRY(version::WriteStore(after));
  store = std::move(after);
  return {};
}

}  // namespace

Status RemoveVersions(const std::vector<Removal>& versions) {
  auto root = config::GetInstallation();
  if (!root.ok()) return root.error();
  const std::string store_dir = JoinPath(*root, kStoreDirName);
  Trash debris(store_dir);
  Trash removed(store_dir);
  const Status recorded = version::WithLockedStore([&](version::Store& store, const std::string&) -> Status {
    KELP_TRY(SettleStore(*root, store, debris));
    for (const Removal& version : versions)
      if (store.Versions.count(version.name) == 0) return errorx::Warnf("%s not installed", version.typed.c_str());
    Status dropped = DropRecords(*root, store, versions, removed);
    if (!dropped.ok()) {
      removed.PutBack();
      for (const Removal& version : versions) (void)WriteLauncher(version.name);
    }
    return dropped;
  });
  (void)debris.Empty();
  KELP_TRY(recorded);
  // Asked to stop, the run leaves the trees set aside to the next run.
  if (Interrupted() != 0) return InterruptedError();
  KELP_TRY(removed.Empty());
  if (Interrupted() != 0) return InterruptedError();
  return {};
}

}  // namespace kelp::layout
