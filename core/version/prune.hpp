#pragma once

#include <set>
#include <string>
#include <vector>

namespace kelp::version {

// What prune keeps besides the version in use: releases by name, and whole
// language lines (go1.21 for --keep 1.21).
struct PruneKeep {
  std::set<std::string> names;
  std::set<std::string> lines;
};

// One release that prune removes, and the installed stable release of its
// line that makes it superfluous.
struct Superseded {
  std::string name;
  std::string by;
};

// The installed releases that a newer installed stable patch of their line
// supersedes (go1.21.3 beside go1.21.13), and the pre-releases of a line
// with an installed stable release (go1.21rc2 beside go1.21.0), newest
// first; never `in_use` nor what `keep` names. A name with a "-" suffix
// belongs to no line and is never picked.
std::vector<Superseded> SupersededReleases(const std::vector<std::string>& installed, const std::string& in_use,
                                           const PruneKeep& keep);

}  // namespace kelp::version
