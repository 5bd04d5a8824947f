#include "core/install/install_release.hpp"

#include "core/config/config.hpp"
#include "core/config/root_paths.hpp"
#include "core/download/release_archive.hpp"
#include "core/goproxy/proxy_install.hpp"
#include "core/helper/file.hpp"
#include "core/helper/interrupt.hpp"
#include "core/helper/path.hpp"
#include "core/helper/sudo_user.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/launcher.hpp"
#include "core/layout/place_tree.hpp"
#include "core/layout/settle.hpp"
#include "core/layout/store_tree.hpp"
#include "core/layout/tree_check.hpp"
#include "core/root/leftovers.hpp"
#include "core/version/store.hpp"

namespace kelp::install {

using errorx::Result;
using errorx::Status;

namespace {

// True when the store records the release and its tree is there.
Result<bool> IsInstalled(const version::Version& release) {
  KELP_TRY_ASSIGN(store, version::ReadStore());
  const auto recorded = store->Versions.find(release.Version);
  if (recorded == store->Versions.end()) return false;
  // A record without a path names no tree: it is replaced without a word.
  if (recorded->second.Path.empty()) return false;
  if (!recorded->second.InStore) {
    layout::WarnForeignTree(recorded->second);
    return false;
  }
  // A record whose tree is gone or incomplete is repaired by installing again.
  return layout::IsCompleteTree(recorded->second.Path);
}

// A fresh directory beside the version's that the tree is unpacked into,
// held while in use and removed unless the tree was moved into place: a
// failed, killed or interrupted install never leaves a partial tree under
// the version's name.
class Staging {
 public:
  static Result<Staging> Make(const std::string& store_dir, const std::string& name) {
    root::SweepLeftovers(store_dir);
    KELP_TRY_ASSIGN(path, helper::CreateTempDir(store_dir, name));
    return Staging(*path);
  }
  Staging(Staging&&) = default;
  Staging& operator=(Staging&&) = delete;
  ~Staging() {
    if (!path_.empty()) (void)helper::RemoveAll(path_);
  }
  const std::string& path() const { return path_; }
  // Puts the tree under release.Path and records it; afterwards there is
  // nothing to remove.
  Status Place(const version::Version& release) {
    helper::HandOverTree(path_);
    KELP_TRY(layout::PlaceInstalledTree(path_, release));
    path_.clear();
    return {};
  }

 private:
  explicit Staging(std::string path) : path_(std::move(path)), hold_(path_) {}
  std::string path_;
  root::TempHold hold_;
};

}  // namespace

Status InstallRelease(version::Version release) {
  // A tree that a killed run set aside or left unrecorded counts as what it
  // is once settled.
  KELP_TRY(layout::SettleStoreNow());
  KELP_TRY_ASSIGN(installed, IsInstalled(release));
  if (*installed) {
    // A launcher lost, or made by no earlier kelp, comes back with the next
    // install of its version.
    KELP_TRY(layout::WriteLauncher(release.Version));
    return errorx::Warnf("%s already installed", release.Version.c_str()).SetCode(errorx::Code::kSatisfied);
  }
  KELP_TRY_ASSIGN(store_dir, config::GetStoreDir());
  const std::string version_dir = helper::JoinPath(*store_dir, release.Version);
  KELP_TRY(layout::CheckReplaceable(helper::DirName(*store_dir), release.Version));
  KELP_TRY_ASSIGN(staging, Staging::Make(*store_dir, release.Version));
  KELP_TRY_ASSIGN(archive, release.ProxyUrl.empty() ? download::UnpackRelease(release, staging->path())
                                                    : goproxy::UnpackFromProxy(release, staging->path()));
  if (helper::Interrupted() != 0) return helper::InterruptedError();
  KELP_TRY(layout::CheckUnpackedTree(staging->path(), release.Version));
  release.Path = version_dir;
  KELP_TRY(staging->Place(release));
  // Right after the record, so that a kill leaves a record without its
  // launcher only for the moment between them.
  KELP_TRY(layout::WriteLauncher(release.Version));
  const std::string cache_path = archive->path();
  archive->Close();
  helper::Tipf("Remove archive from cache");
  KELP_TRY(helper::RemoveAll(cache_path));
  helper::Tipf("Version %s installed", release.Version.c_str());
  return {};
}

}  // namespace kelp::install
