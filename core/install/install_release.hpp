#pragma once

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::install {

// Installs a release of the index into the store: unpacks its archive into
// a hidden directory, moves the tree under the release's name, records it in
// store.toml and writes its launcher. A failed, killed or interrupted
// install leaves no partial tree under that name. A release that is
// installed already gets its launcher back and is the "warning" kind
// "<release> already installed", with the code Code::kSatisfied.
errorx::Status InstallRelease(version::Version release);

}  // namespace kelp::install
