#include <dirent.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include "cmd/kelp/commands.hpp"
#include "core/config/config.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/tipf.hpp"
#include "core/version/current_link.hpp"
#include "core/version/launcher.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

using errorx::Status;

namespace {

// The leftovers of interrupted atomic writes of store.toml in the root.
std::vector<std::string> StoreTemporaryFiles(const std::string& root) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(".store.toml.tmp-", 0) == 0) found.push_back(JoinPath(root, name));
  }
  ::closedir(dir);
  return found;
}

// The current link and the launchers of the recorded versions go first, and
// bin/ only when nothing else is left in it.
Status RemoveActivation(const Store& store, const std::string& root) {
  KELP_TRY(PointCurrentLink(store, ""));
  for (const auto& [name, record] : store.Versions) KELP_TRY(RemoveLauncher(name));
  const std::string bin = JoinPath(root, "bin");
  if (::rmdir(bin.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST && errno != ENOTDIR)
    return errorx::Plainf("remove %s: %s", bin.c_str(), ErrnoText(errno).c_str());
  return {};
}

// Removes what kelp owns in the installation root and nothing else: the root
// may be the configuration directory or a directory the user keeps other
// files in.
Status RemoveOwnedFiles(const std::string& root, const std::string& lock_path) {
  std::vector<std::string> owned = {JoinPath(root, "store"), JoinPath(root, "cache"), JoinPath(root, "store.toml")};
  for (auto& temporary : StoreTemporaryFiles(root)) owned.push_back(std::move(temporary));
  owned.push_back(lock_path);
  for (const auto& path : owned) KELP_TRY(RemoveAll(path));
  return {};
}

}  // namespace

Status RunClean() {
  size_t count = 0;
  KELP_TRY(WithLockedStore([&](const Store& store, const std::string& lock_path) -> Status {
    count = store.Versions.size();
    auto root = GetInstallation();
    if (!root.ok()) return root.error();
    if (Status removed = RemoveActivation(store, *root); !removed.ok()) return removed;
    return RemoveOwnedFiles(*root, lock_path);
  }));
  KELP_TRY(UpdateConfig([](Config& config) {
    config.Use.clear();
    return Status();
  }));
  Tipf("Purged versions %zu", count);
  return {};
}

Status PurgeCommand(const Args&) { return RunClean(); }

}  // namespace kelp::cmd
