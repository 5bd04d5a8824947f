#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

errorx::Status ProfileCommand(const Args&) { return errorx::Plainf("command profile is not available yet"); }

}  // namespace kelp::cmd
