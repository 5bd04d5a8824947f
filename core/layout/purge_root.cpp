#include <string>
#include <vector>

#include "core/config/config.hpp"
#include "core/helper/file.hpp"
#include "core/helper/interrupt.hpp"
#include "core/helper/path.hpp"
#include "core/helper/release_name.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/layout/claim.hpp"
#include "core/layout/dir_names.hpp"
#include "core/layout/launcher.hpp"
#include "core/layout/leftovers.hpp"
#include "core/layout/owned_names.hpp"
#include "core/layout/removal.hpp"
#include "core/layout/store_tree.hpp"
#include "core/layout/trash.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/platform.hpp"
#include "core/platform/links.hpp"
#include "core/platform/paths.hpp"
#include "core/version/store.hpp"

namespace kelp::layout {

using errorx::Result;
using errorx::Status;

namespace {

// Removes the entries of root/dir that `owned` names, except those a live
// run still holds (a temporary, a partial download).
template <typename Owned>
Status RemoveOwnedIn(const std::string& root, const std::string& dir, Owned&& owned) {
  for (const auto& name : NamesIn(root, dir)) {
    if (!owned(name)) continue;
    const std::string relative = dir.empty() ? name : JoinPath(dir, name);
    if (HeldByLiveRun(JoinPath(root, relative))) continue;
    KELP_TRY(RemoveBelow(root, relative));
  }
  return {};
}

// The file at root/relative when it is a regular file (the store file): a
// directory of the user's of that name stays.
Status RemoveFileBelow(const std::string& root, const std::string& relative) {
  auto info = platform::LinkStat(JoinPath(root, relative));
  if (!info.ok() || info->type != platform::FileType::kFile) return {};
  return RemoveBelow(root, relative);
}

// The `current` link only when it is a link into the store.
Status RemoveCurrentLink(const std::string& root) {
  const std::string path = JoinPath(root, kCurrentLinkName);
  auto target = platform::ReadLink(path);
  if (!target.ok() || target->rfind(kCurrentLinkPrefix, 0) != 0) return {};
  return RemoveBelow(root, kCurrentLinkName);
}

// Removes the directory when it is now empty; one that holds anything else,
// or is no directory, stays.
Status RemoveIfEmpty(const std::string& root, const std::string& dir) {
  const Status removed = platform::RemoveDir(JoinPath(root, dir));
  if (removed.ok()) return {};
  const errorx::Error& error = removed.error();
  using errorx::Code;
  return error.Is(Code::kNotFound) || error.Is(Code::kExists) || error.Is(Code::kNotDirectory) ? Status() : removed;
}

// Renames every tree under a release name in store/ aside, recorded or not,
// and takes the trash and claims that killed runs left.
Status SetAsideTrees(const std::string& root, const version::Store& store, Trash& removed) {
  const std::string store_dir = JoinPath(root, kStoreDirName);
  for (const auto& [name, record] : store.Versions)
    if (!record.InStore) WarnForeignTree(record);
  auto no_link = NoLinkBelow(root, kStoreDirName);
  if (!no_link.ok()) return no_link.error();
  if (!*no_link) return {};
  for (const std::string& name : NamesIn(root, kStoreDirName)) {
    const std::string path = JoinPath(store_dir, name);
    const auto info = platform::LinkStat(path);
    if (IsReleaseName(name) && info.ok() && info->type == platform::FileType::kDirectory) {
      KELP_TRY(removed.SetAside(name));
    } else if (!TrashedRelease(name).empty() && !HeldByLiveRun(path)) {
      removed.Take(name);
    }
  }
  return {};
}

// Everything but the trees: launchers, the link, `use`, and the record last.
Status DropEverything(const std::string& root, const version::Store& store) {
  for (const auto& [name, record] : store.Versions) KELP_TRY(RemoveLauncher(name));
  for (const std::string& name : NamesIn(root, kBinDirName))
    if (!LauncherRelease(root, name).empty()) KELP_TRY(RemoveBelow(root, JoinPath(kBinDirName, name)));
  KELP_TRY(RemoveCurrentLink(root));
  KELP_TRY(ForgetEveryVersionInUse());
  return RemoveFileBelow(root, kStoreFileName);
}

// What may go once the record is gone: claims, the cache, temporaries.
Status RemoveLeftovers(const std::string& root) {
  KELP_TRY(RemoveOwnedIn(root, kStoreDirName, [](const std::string& name) {
    return IsOwnedTemporaryName(name) || !ClaimedRelease(name).empty();
  }));
  KELP_TRY(RemoveOwnedIn(root, kCacheDirName, [](const std::string& name) { return IsOwnedCacheName(name); }));
  KELP_TRY(RemoveOwnedIn(root, kBinDirName, [](const std::string& name) { return IsOwnedTemporaryName(name); }));
  return RemoveOwnedIn(root, "", [](const std::string& name) { return IsOwnedTemporaryName(name); });
}

}  // namespace

// The root may be the configuration directory or a directory the user keeps
// other files in: only what kelp owns goes. The lock file stays: it is never
// unlinked.
Result<size_t> PurgeRoot() {
  auto root = config::GetInstallation();
  if (!root.ok()) return root.error();
  Trash removed(JoinPath(*root, kStoreDirName));
  size_t count = 0;
  KELP_TRY(version::WithLockedStore([&](const version::Store& store, const std::string&) -> Status {
    count = store.Versions.size();
    Status dropped = SetAsideTrees(*root, store, removed);
    if (dropped.ok()) dropped = DropEverything(*root, store);
    if (!dropped.ok()) {
      removed.PutBack();
      for (const auto& [name, record] : store.Versions) (void)WriteLauncher(name);
      return dropped;
    }
    return RemoveLeftovers(*root);
  }));
  if (Interrupted() != 0) return InterruptedError();
  KELP_TRY(removed.Empty());
  for (const char* dir : {kStoreDirName, kCacheDirName, kBinDirName}) KELP_TRY(RemoveIfEmpty(*root, dir));
  // A killed settings write leaves a copy of the file, proxy password and
  // all, beside config.toml.
  auto config_dir = config::GetConfigDir();
  if (!config_dir.ok()) return config_dir.error();
  KELP_TRY(RemoveOwnedIn(*config_dir, "", [](const std::string& name) { return IsOwnedTemporaryName(name); }));
  if (Interrupted() != 0) return InterruptedError();
  return count;
}

}  // namespace kelp::layout
