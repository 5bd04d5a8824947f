#pragma once

#include <string>

#include "core/shell/dialect.hpp"

namespace kelp::shell {

// Two lines that set GOROOT to <version_dir>/go and put its bin directory in
// front of PATH, quoted for the dialect; Git Bash gets the path in its own
// /c/... form. None fails.
std::string VersionLines(Dialect dialect, const std::string& version_dir);

// Two lines that set GOROOT to <root>/current/go and put its bin directory
// and <root>/bin on PATH once, however often they are evaluated.
std::string LinkLines(Dialect dialect, const std::string& root);

}  // namespace kelp::shell
