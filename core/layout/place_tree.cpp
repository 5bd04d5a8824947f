#include "core/layout/place_tree.hpp"

#include "core/config/config.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/layout/claim.hpp"
#include "core/layout/owned_names.hpp"
#include "core/layout/settle.hpp"
#include "core/layout/trash.hpp"
#include "core/platform/paths.hpp"
#include "core/version/store.hpp"

namespace kelp::layout {

using errorx::Status;

namespace {

Status MoveAndRecord(const std::string& store_dir, const std::string& staging, const version::Version& release,
                     version::Store& store) {
  KELP_TRY(WriteClaim(store_dir, release, staging));
  if (Status moved = platform::Rename(staging, release.Path); !moved.ok()) {
    (void)RemoveClaim(store_dir, release.Version);
    return moved;
  }
  store.Versions.insert_or_assign(release.Version, release);
  if (Status recorded = version::WriteStore(store); !recorded.ok()) {
    // Nothing would name the tree: it goes back to staging, which the
    // caller removes.
    (void)platform::Rename(release.Path, staging);
    (void)RemoveClaim(store_dir, release.Version);
    return recorded;
  }
  // Left behind, the claim is removed by the next run that settles the store.
  (void)RemoveClaim(store_dir, release.Version);
  return {};
}

}  // namespace

Status PlaceInstalledTree(const std::string& staging, const version::Version& release) {
  auto root = config::GetInstallation();
  if (!root.ok()) return root.error();
  const std::string store_dir = JoinPath(*root, kStoreDirName);
  Trash debris(store_dir);
  Trash replaced(store_dir);
  const Status placed = version::WithLockedStore([&](version::Store& store, const std::string&) -> Status {
    KELP_TRY(SettleStore(*root, store, debris));
    KELP_TRY(replaced.SetAside(release.Version));
    Status moved = MoveAndRecord(store_dir, staging, release, store);
    if (!moved.ok()) replaced.PutBack();
    return moved;
  });
  (void)debris.Empty();
  // The old tree is no longer anything's: one that resists removal is
  // debris for a later run, no reason to fail the install.
  (void)replaced.Empty();
  return placed;
}

}  // namespace kelp::layout
