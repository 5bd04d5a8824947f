#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

errorx::Status CurrentCommand(const Args&) { return errorx::Plainf("command current is not available yet"); }

}  // namespace kelp::cmd
