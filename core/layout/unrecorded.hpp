#pragma once

#include <string>
#include <vector>

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::layout {

// The release a complete tree's go/VERSION names (its first line), or "".
std::string TreeRelease(const std::string& tree);

// What `doctor --fix` makes of the trees under release names that store.toml
// does not record, in one change of the store: a complete tree whose
// go/VERSION names its directory is recorded, with the file of `known` (the
// cached index) for its release and this system when there is one, else with
// no digest; an incomplete one is removed, unless a file system is mounted
// at or in it. A complete tree of another release stays.
errorx::Status SettleUnrecordedTrees(const std::vector<version::Version>& known);

}  // namespace kelp::layout
