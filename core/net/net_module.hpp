#pragma once

#include "core/module/net_abi.h"
#include "pkg/errorx/result.hpp"

namespace kelp::net {

// The network-and-archive module, loaded on first use from the executable's
// directory or its install's lib/kelp directory. A missing or broken module
// is an error that names the file.
errorx::Result<const kelp_net_api*> Api();

// Turns a message the module allocated into an error, freeing it.
errorx::Error TakeError(char* message);

}  // namespace kelp::net
