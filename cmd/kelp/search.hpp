#pragma once

#include <string>

#include "core/version/version.hpp"

namespace kelp::cmd {

// Appends one line of `search`: the release name padded to 10, a tab, the
// size text right-aligned in 8, a line feed. A longer name is not cut.
void AppendSearchLine(std::string& out, const version::Version& version);

}  // namespace kelp::cmd
