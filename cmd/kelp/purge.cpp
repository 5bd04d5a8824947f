#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

errorx::Status PurgeCommand(const Args&) { return errorx::Plainf("command purge is not available yet"); }

}  // namespace kelp::cmd
