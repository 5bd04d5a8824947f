#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

errorx::Status InstallCommand(const Args&) { return errorx::Plainf("command install is not available yet"); }

}  // namespace kelp::cmd
