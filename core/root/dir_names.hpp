#pragma once

#include <string>
#include <vector>

namespace kelp::root {

// The names in root/dir (root itself for an empty dir), read without
// following a link at dir; none when it is missing or not a directory.
std::vector<std::string> NamesIn(const std::string& root, const std::string& dir);

}  // namespace kelp::root
