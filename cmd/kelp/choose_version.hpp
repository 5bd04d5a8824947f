#pragma once

#include <optional>
#include <string>

#include "core/version/resolve.hpp"
#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::cmd {

// The release a user asks for: `typed`, or with `mod` what the nearest
// go.work or go.mod asks for (a tip names the file). "no version specified"
// when there is neither, "invalid version: %s" when it is no release name.
errorx::Result<version::AskedRelease> AskedName(const std::string& typed, bool mod);

// The installed release that `typed` or the module means (by ResolveRelease,
// with a tip naming the choice when it is not the name asked for). The warning of `use` when none is installed.
errorx::Result<version::Version> ChooseInstalled(const std::string& typed, bool mod);

// What the nearest go.work or go.mod around the working directory asks for,
// when there is one that names a version: for the tip that offers --mod to
// a command given no version.
struct ModuleAsk {
  std::string file;
  version::AskedRelease asked;
};
std::optional<ModuleAsk> ModuleAround();

// The tip that names the release chosen for a language version.
void TipChoice(const std::string& asked, const std::string& chosen, const char* among);

}  // namespace kelp::cmd
