#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelp::version {

// The seeds of the index fuzz target, by file name, compiled into the test
// binary so that no test reads the source tree.
const std::vector<std::pair<std::string, std::string>>& IndexCorpus();

}  // namespace kelp::version
