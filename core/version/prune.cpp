/*
 * Judges each installed name against the newest stable release of its line, which takes two
 * passes: a winner is known only once the whole list has been seen.
 */
#include "core/version/prune.hpp"

#include <map>

#include "ordo/ordo.hpp"

namespace kelp::version {

std::vector<Superseded> SupersededReleases(const std::vector<std::string>& installed, const std::string& in_use,
                                           const PruneKeep& keep) {
  // The newest installed stable release of each line.
  std::map<std::string, std::string> newest;
  for (const std::string& name : installed) {
    const std::string line = ordo::StableLine(name);
    if (line.empty()) continue;
    auto [at, added] = newest.emplace(line, name);
    if (!added && ordo::Compare(name, at->second) > 0) at->second = name;
  }
  std::vector<Superseded> found;
  for (const std::string& name : installed) {
    const std::string line = ordo::Line(name);
    const auto stable = newest.find(line);
    // A line absent from the map has no stable release installed, so go1.22rc1 alone stays; the
    // winner itself is passed over by its name.
    if (line.empty() || stable == newest.end() || stable->second == name) continue;
    if (name == in_use || keep.names.count(name) != 0 || keep.lines.count(line) != 0) continue;
    found.push_back({name, stable->second});
  }
  ordo::SortByName(
      found, [](const Superseded& s) -> const std::string& { return s.name; }, true);
  return found;
}

}  // namespace kelp::version
