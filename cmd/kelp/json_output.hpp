#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cmd/kelp/commands.hpp"
#include "core/version/version.hpp"

namespace kelp::cmd {

// The documents of `--json`, one element per line, ended by a line feed.
// search: [{"version","stable","size","filename","sha256","installed","in_use"}...];
// `installed(name)` tells whether the release is installed.
std::string SearchJson(const std::vector<version::Version>& versions,
                       const std::function<bool(const std::string&)>& installed, const std::string& in_use);
// list: [{"version","path","in_use"}...]
std::string ListJson(const std::vector<version::Version>& versions);
// prune: [{"version","path","superseded_by"}...]
std::string PruneJson(const std::vector<PrunedRelease>& releases);
// current: {"version": name}, or {"version": null} when none is in use.
std::string CurrentJson(const std::optional<std::string>& version);

}  // namespace kelp::cmd
