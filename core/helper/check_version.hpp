#pragma once

#include <string>

namespace kelp {

struct CheckedVersion {
  std::string name;  // the release name with its "go" prefix
  bool valid = false;
};

// Turns what a user typed (1.22.3 or go1.22.3) into a release name and tells
// whether it is a valid one. A "-" suffix stays in the name.
CheckedVersion CheckVersion(const std::string& v);

}  // namespace kelp
