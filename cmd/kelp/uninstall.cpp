#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

errorx::Status UninstallCommand(const Args&) { return errorx::Plainf("command uninstall is not available yet"); }

}  // namespace kelp::cmd
