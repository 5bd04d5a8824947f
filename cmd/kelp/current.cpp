#include <cstdio>

#include "cmd/kelp/commands.hpp"
#include "cmd/kelp/json_output.hpp"
#include "core/layout/version_in_use.hpp"

namespace kelp::cmd {

// The store is not consulted: whatever `use` names is printed.
errorx::Result<std::string> RunCurrent() {
  KELP_TRY_ASSIGN(use, layout::ReadVersionInUse());
  if (use->empty()) return errorx::Warnf("no using version");
  return *use;
}

namespace {

// With --json no version in use is an answer, not an error: the warning
// that RunCurrent gives for it becomes null. Other failures stay errors.
errorx::Status CurrentJsonCommand() {
  auto current = RunCurrent();
  if (!current.ok() && !current.error().IsKindError()) return current.error();
  std::fputs(CurrentJson(current.ok() ? std::optional(*current) : std::nullopt).c_str(), stdout);
  return {};
}

}  // namespace

errorx::Status CurrentCommand(const CurrentOptions& options, const Args&) {
  if (options.json) return CurrentJsonCommand();
  KELP_TRY_ASSIGN(current, RunCurrent());
  std::printf("%s\n", current->c_str());
  return {};
}

}  // namespace kelp::cmd
