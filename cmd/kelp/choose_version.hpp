#pragma once

#include <string>

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::cmd {

// The name a user asks for: `typed`, or with `mod` what the nearest go.work
// or go.mod asks for (a tip names the file). "no version specified" when
// there is neither, "invalid version: %s" when it is no release name.
errorx::Result<std::string> AskedName(const std::string& typed, bool mod);

// The installed release that `typed` or the module means (exact name first,
// else the newest installed stable patch of a language version, with a tip
// naming the choice). The warning of `use` when none is installed.
errorx::Result<Version> ChooseInstalled(const std::string& typed, bool mod);

// The tip that names the release chosen for a language version.
void TipChoice(const std::string& asked, const std::string& chosen, const char* among);

}  // namespace kelp::cmd
