// kelp.exe carries its network code linked in: WinHTTP and BCrypt are the
// system's own, loaded with Windows itself, so there is nothing to defer and
// no module file to find beside the program.
#include <cstdlib>
#include <string>

#include "core/net/net_module.hpp"

extern "C" const kelp_net_api* kelp_net_load();

namespace kelp::net {

errorx::Result<const kelp_net_api*> Api() { return kelp_net_load(); }

errorx::Error TakeError(char* message) {
  errorx::Error error(message != nullptr ? std::string(message) : std::string("unknown error"));
  std::free(message);
  return error;
}

}  // namespace kelp::net
