#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/version/store.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::layout {

// A version to uninstall: its release name, and the text the user typed for
// it, which the "not installed" warning repeats.
struct Removal {
  std::string name;
  std::string typed;
};

// Uninstalls the versions, all or none. Under the store lock each tree is
// renamed out of its final name (Trash), then the launchers, `use` and the
// current link are dropped, and store.toml is written without the records;
// only after the lock the set-aside trees are deleted. A failure before the
// record puts the trees back. A version that is not recorded fails with
// "<typed> not installed" before anything changes.
errorx::Status RemoveVersions(const std::vector<Removal>& versions);

// The records to remove, picked from the store and the version in use
// (empty for none) as they stand under the store lock.
using RemovalChoice = std::function<std::vector<std::string>(const version::Store& store, const std::string& in_use)>;

// Uninstalls what `choose` picks, by the steps and rules of RemoveVersions,
// all or none; picking under the lock means that a version made the one in
// use meanwhile is seen. Gives the names picked (none: nothing changed).
errorx::Result<std::vector<std::string>> RemoveChosen(const RemovalChoice& choose);

// Removes what kelp owns under the installation root, in the same order:
// every tree under a release name in store/ is renamed aside, the
// launchers, the current link and `use` are dropped, store.toml is removed,
// then the cache and the trees go. Gives the number of versions store.toml
// recorded.
errorx::Result<size_t> PurgeRoot();

}  // namespace kelp::layout
