#include "core/layout/place_tree.hpp"

#include "core/layout/claim.hpp"
#include "core/layout/store_change.hpp"
#include "core/version/store.hpp"

namespace kelp::layout {

using errorx::Status;

Status PlaceInstalledTree(const std::string& staging, const version::Version& release) {
  StoreJournal journal;
  const Status placed = WithSettledStore(journal, [&](version::Store& store) -> Status {
    KELP_TRY(journal.SetAside(release.Version));
    KELP_TRY(journal.WriteClaim(release, staging));
    // Unwound, the tree goes back to staging, which the caller removes.
    KELP_TRY(journal.MoveTree(staging, release.Path));
    store.Versions.insert_or_assign(release.Version, release);
    KELP_TRY(version::WriteStore(store));
    // Left behind, the claim is removed by the next run that settles the store.
    (void)RemoveClaim(journal.store_dir(), release.Version);
    return {};
  });
  // The old tree is no longer anything's: one that resists removal is
  // debris for a later run, no reason to fail the install.
  (void)journal.EmptyTrash();
  return placed;
}

}  // namespace kelp::layout
