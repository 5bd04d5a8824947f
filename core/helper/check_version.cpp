/*
 * Puts "go" in front where it is missing, then lets ordo judge the resulting name.
 */
#include "core/helper/check_version.hpp"

#include "ordo/ordo.hpp"

namespace kelp {

CheckedVersion CheckVersion(const std::string& v) {
  std::string name = v.size() >= 2 && v.compare(0, 2, "go") == 0 ? v : "go" + v;
  const bool valid = ordo::IsValid(name);
  return {std::move(name), valid};
}

}  // namespace kelp
