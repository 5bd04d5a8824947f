#include "core/layout/launcher.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/config/config.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/release_name.hpp"
#include "core/layout/owned_names.hpp"
#include "core/layout/root_paths.hpp"
#include "core/platform.hpp"
#include "core/platform/links.hpp"

namespace kelp {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

constexpr mode_t kLauncherMode = 0755;

bool IsKind(const std::string& path, mode_t kind) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

}  // namespace

Status WriteLauncher(const std::string& release) {
  if (!IsReleaseName(release)) return Plainf("no launcher for release name %s", release.c_str());
  auto bin = GetBinDir();
  if (!bin.ok()) return bin.error();
  auto store = GetStoreDir();
  if (!store.ok()) return store.error();
  const std::string goroot = JoinPath(*store, release, "go");
  const std::string path = JoinPath(*bin, platform::LauncherName(platform::kIsWindows, release));
  return WriteFileAtomic(path, platform::LauncherText(platform::kIsWindows, goroot), kLauncherMode);
}

Status RemoveLauncher(const std::string& release) {
  if (!IsReleaseName(release)) return {};
  auto bin = GetBinDir();
  if (!bin.ok()) return bin.error();
  const std::string path = JoinPath(*bin, platform::LauncherName(platform::kIsWindows, release));
  if (!IsKind(*bin, S_IFDIR) || !IsKind(path, S_IFREG)) return {};
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return Plainf("remove %s: %s", path.c_str(), ErrnoText(errno).c_str());
  return {};
}

}  // namespace kelp
