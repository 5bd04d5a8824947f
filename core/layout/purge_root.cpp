#include <string>
#include <vector>

#include "core/config/config.hpp"
#include "core/helper/file.hpp"
#include "core/helper/file_lock.hpp"
#include "core/helper/interrupt.hpp"
#include "core/helper/path.hpp"
#include "core/helper/release_name.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/layout/claim.hpp"
#include "core/layout/launcher.hpp"
#include "core/layout/removal.hpp"
#include "core/layout/store_change.hpp"
#include "core/layout/store_tree.hpp"
#include "core/platform.hpp"
#include "core/platform/links.hpp"
#include "core/platform/paths.hpp"
#include "core/root/dir_names.hpp"
#include "core/root/leftovers.hpp"
#include "core/root/owned_names.hpp"
#include "core/version/store.hpp"

namespace kelp::layout {

using errorx::Result;
using errorx::Status;

namespace {

// Removes the entries of root/dir that `owned` names, except those a live
// run still holds (a temporary, a partial download).
template <typename Owned>
Status RemoveOwnedIn(const std::string& root, const std::string& dir, Owned&& owned) {
  for (const auto& name : root::NamesIn(root, dir)) {
    if (!owned(name)) continue;
    const std::string relative = dir.empty() ? name : helper::JoinPath(dir, name);
    if (root::HeldByLiveRun(helper::JoinPath(root, relative))) continue;
    KELP_TRY(helper::RemoveBelow(root, relative));
  }
  return {};
}

// Removes the directory when it is now empty; one that holds anything else,
// or is no directory, stays.
Status RemoveIfEmpty(const std::string& root, const std::string& dir) {
  const Status removed = platform::RemoveDir(helper::JoinPath(root, dir));
  if (removed.ok()) return {};
  const errorx::Error& error = removed.error();
  using errorx::Code;
  return error.Is(Code::kNotFound) || error.Is(Code::kExists) || error.Is(Code::kNotDirectory) ? Status() : removed;
}

// Renames every tree under a release name in store/ aside, recorded or not,
// and takes the trash that killed runs left.
Status SetAsideTrees(StoreJournal& journal, const version::Store& store) {
  const std::string& root = journal.root();
  for (const auto& [name, record] : store.Versions)
    if (!record.InStore) WarnForeignTree(record);
  KELP_TRY_ASSIGN(no_link, helper::NoLinkBelow(root, root::kStoreDirName));
  if (!*no_link) return {};
  // Every tree is looked at before any is moved: a mount inside one refuses
  // the purge while nothing has changed yet.
  std::vector<std::string> trees;
  for (const std::string& name : root::NamesIn(root, root::kStoreDirName)) {
    const std::string path = helper::JoinPath(journal.store_dir(), name);
    const auto info = platform::LinkStat(path);
    if (helper::IsReleaseName(name) && info.ok() && info->type == platform::FileType::kDirectory) {
      KELP_TRY_ASSIGN(mounted, MountedAtEntry(root, name));
      if (*mounted)
        WarnMountedEntry(root, name);
      else
        trees.push_back(name);
    } else if (!root::TrashedRelease(name).empty() && !root::HeldByLiveRun(path)) {
      journal.TakeTrash(name);
    }
  }
  for (const std::string& name : trees) KELP_TRY(journal.SetAside(name));
  return {};
}

// Everything but the trees: launchers, the link, `use`, and the record last.
Status DropEverything(StoreJournal& journal, const version::Store& store) {
  const std::string& root = journal.root();
  for (const auto& [name, record] : store.Versions) KELP_TRY(journal.RemoveLauncher(name));
  for (const std::string& name : root::NamesIn(root, root::kBinDirName))
    if (const std::string release = LauncherRelease(root, name); !release.empty())
      KELP_TRY(journal.RemoveLauncher(release));
  KELP_TRY(journal.ForgetEveryUse());
  return journal.RemoveStoreFile();
}

bool IsConfigTemporary(const std::string& name) {
  const std::string base = std::string(".") + config::kConfigFileName + ".";
  return name.rfind(base, 0) == 0;
}

// What may go once the record is gone: claims, the cache, temporaries.
Status RemoveLeftovers(const std::string& root) {
  KELP_TRY(RemoveOwnedIn(root, root::kStoreDirName, [](const std::string& name) {
    return root::IsOwnedTemporaryName(name) || !root::ClaimedRelease(name).empty();
  }));
  KELP_TRY(
      RemoveOwnedIn(root, root::kCacheDirName, [](const std::string& name) { return root::IsOwnedCacheName(name); }));
  KELP_TRY(
      RemoveOwnedIn(root, root::kBinDirName, [](const std::string& name) { return root::IsOwnedTemporaryName(name); }));
  // Each file of sumdb/ is a kept tree head that kelp wrote.
  KELP_TRY(RemoveOwnedIn(root, root::kSumDbDirName, [](const std::string&) { return true; }));
  // A temporary of config.toml goes with the settings' lock held, below.
  return RemoveOwnedIn(
      root, "", [](const std::string& name) { return root::IsOwnedTemporaryName(name) && !IsConfigTemporary(name); });
}

}  // namespace

// The root may be the configuration directory or a directory the user keeps
// other files in: only what kelp owns goes. The lock file stays: it is never
// unlinked.
Result<size_t> PurgeRoot() {
  StoreJournal journal(/*handles_unrecorded=*/true);
  size_t count = 0;
  const Status purged = WithSettledStore(journal, [&](const version::Store& store) -> Status {
    count = store.Versions.size();
    KELP_TRY(SetAsideTrees(journal, store));
    KELP_TRY(DropEverything(journal, store));
    // With store.toml gone the purge stands: a leftover that resists is
    // removed by the next purge.
    journal.Commit();
    return RemoveLeftovers(journal.root());
  });
  KELP_TRY(purged);
  const std::string root = journal.root();
  if (helper::Interrupted() != 0) return helper::InterruptedError();
  KELP_TRY(journal.EmptyTrash());
  for (const char* dir : {root::kStoreDirName, root::kCacheDirName, root::kBinDirName, root::kSumDbDirName})
    KELP_TRY(RemoveIfEmpty(root, dir));
  // A killed settings write leaves a copy of the file, proxy password and
  // all, beside config.toml.
  KELP_TRY_ASSIGN(config_dir, config::GetConfigDir());
  // Every write of config.toml holds its lock from its temporary to its
  // rename: under the lock, a temporary is a killed write's, never a live one.
  KELP_TRY_ASSIGN(lock_path, config::ConfigLockPath());
  KELP_TRY_ASSIGN(config_lock, helper::FileLock::Acquire(*lock_path));
  KELP_TRY(RemoveOwnedIn(*config_dir, "", [](const std::string& name) { return root::IsOwnedTemporaryName(name); }));
  if (helper::Interrupted() != 0) return helper::InterruptedError();
  return count;
}

}  // namespace kelp::layout
