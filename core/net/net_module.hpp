#pragma once

#include <span>
#include <string>

#include "core/module/net_abi.h"
#include "core/net/embedded_module.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::net {

// The network-and-archive module, loaded on first use from the image inside
// the executable, or in programs without one from the file beside them. A
// missing system library is named with its Debian package.
errorx::Result<const kelp_net_api*> Api();

// The error for a module that did not load, `what` saying which ("load
// network module <path>"). A system library missing on this machine is named
// with the package from `packages` that provides it: what the user installs.
errorx::Error ModuleLoadError(const std::string& what, const std::string& loader_message,
                              std::span<const LibraryPackage> packages);

// Turns a message the module allocated into an error, freeing it.
errorx::Error TakeError(char* message);

}  // namespace kelp::net
