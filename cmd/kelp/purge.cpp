#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
#include "core/version/store.hpp"

namespace kelp::cmd {

using errorx::Status;

namespace {

// The names in root/dir (root itself for an empty dir), read without
// following a link at dir; none when it is missing or not a directory.
std::vector<std::string> NamesIn(const std::string& root, const std::string& dir) {
  std::vector<std::string> names;
  const int fd = dir.empty() ? ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : ::open(JoinPath(root, dir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  return names;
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
  struct stat st {};
  if (::lstat(JoinPath(root, relative).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return RemoveBelow(root, relative);
}

// The `current` link only when it is a link into the store.
Status RemoveCurrentLink(const std::string& root) {
  const std::string path = JoinPath(root, kCurrentLinkName);
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || std::string(target, static_cast<size_t>(n)).rfind(kCurrentLinkPrefix, 0) != 0) return {};
  return RemoveBelow(root, kCurrentLinkName);
}

// Removes the directory when it is now empty; one that holds anything else,
// or is no directory, stays.
Status RemoveIfEmpty(const std::string& root, const std::string& dir) {
  const std::string path = JoinPath(root, dir);
  if (::rmdir(path.c_str()) == 0 || errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR)
    return {};
  return errorx::Plainf("remove %s: %s", path.c_str(), ErrnoText(errno).c_str());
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
