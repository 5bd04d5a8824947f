#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelp::cmd {

// Appends one line of `search`: the release name padded to 10, a tab, the
// size text right-aligned in 8, a line feed. A longer name is not cut.
void AppendSearchLine(std::string& out, std::string_view name, uint64_t size);

}  // namespace kelp::cmd
