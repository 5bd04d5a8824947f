#pragma once

#include <string>

#include "cmd/kelp/dialect.hpp"
#include "core/version/version.hpp"

namespace kelp::cmd {

// Two shell lines that set GOROOT to the version's Go tree and put its bin
// directory in front of PATH, for Git Bash, PowerShell, bash and fish. None
// fails.
std::string GitBashProfile(const version::Version& version);
std::string PowershellProfile(const version::Version& version);
std::string BashProfile(const version::Version& version);
std::string FishProfile(const version::Version& version);

// Two lines for `dialect` that set GOROOT to <root>/current/go and put its
// bin directory and <root>/bin on PATH once, however often they are
// evaluated.
std::string LinkProfile(Dialect dialect, const std::string& root);

}  // namespace kelp::cmd
