#pragma once

#include <string>

#include "core/version/version.hpp"

namespace kelp::cmd {

// Two shell lines that set GOROOT to the version's Go tree and put its bin
// directory in front of PATH, for Git Bash, PowerShell and bash. None fails.
std::string GitBashProfile(const Version& version);
std::string PowershellProfile(const Version& version);
std::string BashProfile(const Version& version);

}  // namespace kelp::cmd
