#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

// The command tests call the wrappers without the entry point, which owns
// the flags in the binary.
Flags flags;

}  // namespace kelp::cmd
