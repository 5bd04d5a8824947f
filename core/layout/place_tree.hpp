#pragma once

#include <string>

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::layout {

// An install's last step: gives the complete tree at `staging` its final
// name release.Path (store/<release>) and records `release`, under the store
// lock. What stood under that name before (an unrecorded tree, or a
// recorded one that is incomplete) is renamed aside first and deleted after
// the lock. A claim written before the rename lets the next run adopt the
// tree if this one is killed before the record (see SettleStore). On
// failure the tree is back at staging and the old one under its name.
errorx::Status PlaceInstalledTree(const std::string& staging, const version::Version& release);

}  // namespace kelp::layout
