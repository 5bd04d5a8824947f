#include "cmd/kelp/commands.hpp"
#include "core/helper/interrupt.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/removal.hpp"

namespace kelp::cmd {

using errorx::Status;

Status RunClean() {
  // A stop request waits for the record to be removed (see RunUninstall).
  helper::CatchInterrupts();
  KELP_TRY_ASSIGN(count, layout::PurgeRoot());
  helper::Tipf("Purged versions %zu", *count);
  return {};
}

Status PurgeCommand(const Args&) { return RunClean(); }

}  // namespace kelp::cmd
