#include <string>
#include <vector>

#include "cmd/kelp/commands.hpp"
#include "core/config/config.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/leftovers.hpp"
#include "core/layout/owned_names.hpp"
#include "core/layout/store_tree.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/platform/dir.hpp"
#include "core/platform/links.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

using errorx::Code;
using errorx::Status;

namespace {

// The names in root/dir (root itself for an empty dir), read without
// following a link at dir; none when it is missing or not a directory.
std::vector<std::string> NamesIn(const std::string& root, const std::string& dir) {
  auto opened = platform::Dir::Open(root);
  if (opened.ok() && !dir.empty()) opened = opened->OpenDir(dir);
  if (!opened.ok()) return {};
  auto names = opened->List();
  return names.ok() ? std::move(*names) : std::vector<std::string>();
}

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

// The file at root/relative when it is a regular file (a launcher, the
// store file): a directory of the user's of that name stays.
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
  return error.Is(Code::kNotFound) || error.Is(Code::kExists) || error.Is(Code::kNotDirectory) ? Status() : removed;
}

// Removes what kelp owns in the installation root and nothing else: the root
// may be the configuration directory or a directory the user keeps other
// files in. The lock file stays: it is never unlinked.
Status RemoveOwnedFiles(const std::string& root, const Store& store) {
  for (const auto& [name, record] : store.Versions) {
    KELP_TRY(RemoveRecordedTree(root, record));
    KELP_TRY(RemoveFileBelow(root, JoinPath(kBinDirName, name)));
  }
  KELP_TRY(RemoveOwnedIn(root, kStoreDirName, [](const std::string& name) { return IsOwnedTemporaryName(name); }));
  KELP_TRY(RemoveOwnedIn(root, kCacheDirName, [](const std::string& name) { return IsOwnedCacheName(name); }));
  KELP_TRY(RemoveOwnedIn(root, kBinDirName, [](const std::string& name) { return IsOwnedTemporaryName(name); }));
  KELP_TRY(RemoveCurrentLink(root));
  KELP_TRY(RemoveOwnedIn(root, "", [](const std::string& name) { return IsOwnedTemporaryName(name); }));
  KELP_TRY(RemoveFileBelow(root, kStoreFileName));
  for (const char* dir : {kStoreDirName, kCacheDirName, kBinDirName}) KELP_TRY(RemoveIfEmpty(root, dir));
  return {};
}

}  // namespace

Status RunClean() {
  size_t count = 0;
  KELP_TRY(WithLockedStore([&](const Store& store, const std::string&) -> Status {
    count = store.Versions.size();
    auto root = GetInstallation();
    if (!root.ok()) return root.error();
    return RemoveOwnedFiles(*root, store);
  }));
  // A killed settings write leaves a copy of the file, proxy password and
  // all, beside config.toml.
  auto config_dir = GetConfigDir();
  if (!config_dir.ok()) return config_dir.error();
  KELP_TRY(RemoveOwnedIn(*config_dir, "", [](const std::string& name) { return IsOwnedTemporaryName(name); }));
  KELP_TRY(ForgetEveryVersionInUse());
  Tipf("Purged versions %zu", count);
  return {};
}

Status PurgeCommand(const Args&) { return RunClean(); }

}  // namespace kelp::cmd
