#pragma once

#include <string>
#include <vector>

#include "core/version/version.hpp"

namespace kelp::cmd {

// The records whose release name holds a match of `pattern` (RE2 syntax,
// unanchored), in their order, cut to `n`: 0 keeps the first 20, a negative
// count keeps all. A pattern that does not compile throws errorx::Fault.
std::vector<version::Version> Filter(std::vector<version::Version> versions, const std::string& pattern, int n);

}  // namespace kelp::cmd
