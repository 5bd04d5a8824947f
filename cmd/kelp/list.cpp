#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

errorx::Status ListCommand(const Args&) { return errorx::Plainf("command list is not available yet"); }

}  // namespace kelp::cmd
