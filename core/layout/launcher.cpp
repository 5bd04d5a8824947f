/*
 * Derives a launcher's name and text from the root and the release alone, so no list of launchers
 * is kept. Recognising one means building the expected text again and comparing it with the file.
 */
#include "core/layout/launcher.hpp"

#include "core/config/config.hpp"
#include "core/config/root_paths.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/release_name.hpp"
#include "core/platform.hpp"
#include "core/platform/links.hpp"
#include "core/platform/paths.hpp"
#include "core/root/owned_names.hpp"

namespace kelp::layout {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

constexpr platform::Mode kLauncherMode = 0755;

// A path that cannot be examined, such as a missing one, is of no kind.
bool IsKind(const std::string& path, platform::FileType kind) {
  auto info = platform::LinkStat(path);
  return info.ok() && info->type == kind;
}

}  // namespace

Status WriteLauncher(const std::string& release) {
  // The name becomes an element of two paths, so it is checked before either is built.
  if (!helper::IsReleaseName(release)) return Plainf("no launcher for release name %s", release.c_str());
  KELP_TRY_ASSIGN(bin, config::GetBinDir());
  KELP_TRY_ASSIGN(store, config::GetStoreDir());
  const std::string goroot = helper::JoinPath(*store, release, "go");
  const std::string path = helper::JoinPath(*bin, platform::LauncherName(platform::kIsWindows, release));
  return helper::WriteFileAtomic(path, platform::LauncherText(platform::kIsWindows, goroot), kLauncherMode);
}

Status RemoveLauncher(const std::string& release) {
  // WriteLauncher refuses such a name, so there is no launcher to remove and this is a success.
  if (!helper::IsReleaseName(release)) return {};
  KELP_TRY_ASSIGN(bin, config::GetBinDir());
  const std::string path = helper::JoinPath(*bin, platform::LauncherName(platform::kIsWindows, release));
  if (!IsKind(*bin, platform::FileType::kDirectory) || !IsKind(path, platform::FileType::kFile)) return {};
  const Status removed = platform::RemoveFile(path);
  // The file can vanish between the check and the removal, which is as good as removing it.
  return removed.ok() || removed.error().Is(errorx::Code::kNotFound) ? Status() : removed;
}

std::string LauncherRelease(const std::string& root, const std::string& name) {
  // The four characters are cut unseen; the comparison with LauncherName below rejects a name that
  // had another ending.
  const std::string release = platform::kIsWindows && name.size() > 4 ? name.substr(0, name.size() - 4) : name;
  if (!helper::IsReleaseName(release) || platform::LauncherName(platform::kIsWindows, release) != name) return {};
  const std::string goroot = helper::JoinPath(helper::JoinPath(root, root::kStoreDirName), release, "go");
  auto text =
      helper::ReadIfExists(helper::JoinPath(helper::JoinPath(root, root::kBinDirName), name), platform::kNoFollow);
  // The text includes the tree's path, so a launcher edited by hand, or written for a root at
  // another path, is not recognised.
  const bool own = text.ok() && *text && **text == platform::LauncherText(platform::kIsWindows, goroot);
  return own ? release : std::string();
}

}  // namespace kelp::layout
