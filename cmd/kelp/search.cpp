#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

errorx::Status SearchCommand(const Args&) { return errorx::Plainf("command search is not available yet"); }

}  // namespace kelp::cmd
