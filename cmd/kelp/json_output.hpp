#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cmd/kelp/commands.hpp"
#include "core/version/version.hpp"

namespace kelp::cmd {

// The documents of `--json`, one element per line, ended by a line feed.
// search: [{"version","stable","size","filename","sha256"}...]
std::string SearchJson(const std::vector<version::Version>& versions);
// list: [{"version","path","in_use"}...]
std::string ListJson(const std::vector<version::Version>& versions);
// prune: [{"version","path","superseded_by"}...]
std::string PruneJson(const std::vector<PrunedRelease>& releases);
// current: {"version": name}, or {"version": null} when none is in use.
std::string CurrentJson(const std::optional<std::string>& version);

}  // namespace kelp::cmd
