#pragma once

#include "core/module/net_abi.h"
#include "pkg/errorx/result.hpp"

namespace kelp::net {

// Reaches the network-and-archive module: loaded from the image inside the
// executable or the file beside it on Linux, linked in on Windows. Called
// once, by the facade.
errorx::Result<const kelp_net_api*> LoadNetModule();

}  // namespace kelp::net
