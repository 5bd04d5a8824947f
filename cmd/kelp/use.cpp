#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

errorx::Status UseCommand(const Args&) { return errorx::Plainf("command use is not available yet"); }

}  // namespace kelp::cmd
