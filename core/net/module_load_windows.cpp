#include "core/net/module_load.hpp"

// kelp.exe carries its network code linked in: WinHTTP and BCrypt are the
// system's own, mapped with Windows itself, so there is nothing to defer and
// no module file to find beside the program.
extern "C" const kelp_net_api* kelp_net_load();

namespace kelp::net {

errorx::Result<const kelp_net_api*> LoadNetModule() { return kelp_net_load(); }

}  // namespace kelp::net
