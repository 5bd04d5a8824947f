#include "core/layout/removal.hpp"

#include <set>

#include "core/helper/interrupt.hpp"
#include "core/helper/path.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/layout/store_change.hpp"
#include "core/layout/store_tree.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/root/owned_names.hpp"
#include "core/version/store.hpp"

namespace kelp::layout {

using errorx::Status;

namespace {

// The versions whose store entry is a mount point; fails, before anything
// changes, when a mount lies inside a tree to remove.
errorx::Result<std::set<std::string>> MountedEntries(const std::string& root, const std::vector<Removal>& versions) {
  std::set<std::string> mounted;
  for (const Removal& version : versions) {
    KELP_TRY_ASSIGN(at_entry, MountedAtEntry(root, version.name));
    if (*at_entry) mounted.insert(version.name);
  }
  return mounted;
}

// Sets the recorded tree aside, unless it is not ours to remove: a record
// outside the store, or a link on the way, is dropped with a warning, and so
// is one whose tree is a mount point.
Status SetAsideRecorded(StoreJournal& journal, const version::Version& record, const std::set<std::string>& mounted) {
  if (record.Path.empty()) return {};
  if (mounted.count(record.Version) != 0) {
    WarnMountedEntry(journal.root(), record.Version);
    return {};
  }
  KELP_TRY_ASSIGN(no_link, helper::NoLinkBelow(journal.root(), helper::JoinPath(root::kStoreDirName, record.Version)));
  if (!record.InStore || !*no_link) {
    if (record.InStore)
      WarnLinkedTree(record);
    else
      WarnForeignTree(record);
    return {};
  }
  return journal.SetAside(record.Version);
}

// The trees, the launchers, then `use` and the link, which follows what is in
// use; store.toml is written last.
Status DropRecords(StoreJournal& journal, version::Store& store, const std::vector<Removal>& versions) {
  // A `current` that is not kelp's refuses the removal before anything moves.
  KELP_TRY(journal.NoteActivation());
  KELP_TRY_ASSIGN(mounted, MountedEntries(journal.root(), versions));
  version::Store after = store;
  std::vector<std::string> names;
  for (const Removal& version : versions) {
    KELP_TRY(SetAsideRecorded(journal, store.Versions.at(version.name), *mounted));
    after.Versions.erase(version.name);
    names.push_back(version.name);
  }
  for (const std::string& name : names) KELP_TRY(journal.RemoveLauncher(name));
  KELP_TRY(journal.ForgetUse(after, names));
  KELP_TRY(version::WriteStore(after));
  store = std::move(after);
  return {};
}

// After the lock: the set-aside trees are deleted, unless the run was asked
// to stop, which leaves them to the next run.
Status DeleteSetAside(StoreJournal& journal) {
  if (helper::Interrupted() != 0) return helper::InterruptedError();
  KELP_TRY(journal.EmptyTrash());
  if (helper::Interrupted() != 0) return helper::InterruptedError();
  return {};
}

}  // namespace

Status RemoveVersions(const std::vector<Removal>& versions) {
  StoreJournal journal;
  const Status removed = WithSettledStore(journal, [&](version::Store& store) -> Status {
    for (const Removal& version : versions)
      if (store.Versions.count(version.name) == 0) return errorx::Warnf("%s not installed", version.typed.c_str());
    return DropRecords(journal, store, versions);
  });
  KELP_TRY(removed);
  return DeleteSetAside(journal);
}

errorx::Result<std::vector<std::string>> RemoveChosen(const RemovalChoice& choose) {
  StoreJournal journal;
  std::vector<std::string> chosen;
  const Status removed = WithSettledStore(journal, [&](version::Store& store) -> Status {
    KELP_TRY_ASSIGN(in_use, ReadVersionInUse());
    std::vector<Removal> versions;
    for (std::string& name : choose(store, *in_use)) {
      // Only records are removed: a pick outside the store is no removal.
      if (store.Versions.count(name) == 0) continue;
      versions.push_back({name, name});
      chosen.push_back(std::move(name));
    }
    if (versions.empty()) return {};
    return DropRecords(journal, store, versions);
  });
  KELP_TRY(removed);
  KELP_TRY(DeleteSetAside(journal));
  return chosen;
}

}  // namespace kelp::layout
