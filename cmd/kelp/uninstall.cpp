#include "cmd/kelp/commands.hpp"
#include "cmd/kelp/each_version.hpp"
#include "core/helper/interrupt.hpp"
#include "core/helper/release_name.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/removal.hpp"

namespace kelp::cmd {

using errorx::Status;

Status RunUninstall(const std::string& version) {
  if (version.empty()) return errorx::Warnf("no version specified");
  const helper::CheckedVersion checked = helper::CheckVersion(version);
  if (!checked.valid) return errorx::Warnf("invalid version %s", version.c_str());
  // A stop request waits for the record to be written, so the run never
  // ends between its steps of its own accord.
  helper::CatchInterrupts();
  KELP_TRY(layout::RemoveVersions({{checked.name, version}}));
  helper::Tipf("Version %s uninstalled", version.c_str());
  return {};
}

Status UninstallCommand(const Args& args) {
  if (args.size() <= 1) return RunUninstall(FirstArg(args));
  return ForEachVersion(args, "uninstalled", RunUninstall);
}

}  // namespace kelp::cmd
