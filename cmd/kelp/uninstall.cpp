#include "cmd/kelp/commands.hpp"
#include "cmd/kelp/each_version.hpp"
#include "core/helper/interrupt.hpp"
#include "core/helper/release_name.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/removal.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/version/resolve.hpp"
#include "core/version/store.hpp"
#include "ordo/ordo.hpp"

namespace kelp::cmd {

using errorx::Status;

namespace {

// Removing is never a guess: a language version names no one release, so
// the refusal lists those of its line that could be meant.
Status RefuseLine(const std::string& typed, const std::string& line) {
  KELP_TRY_ASSIGN(installed, layout::GetLocalVersions(false));
  std::string names;
  for (const version::Version& v : *installed)
    if (ordo::Line(v.Version) == line) names += (names.empty() ? "" : ", ") + v.Version;
  if (names.empty()) return errorx::Warnf("%s not installed", typed.c_str());
  return errorx::Warnf("%s is a language version, not a release; name one of its installed releases: %s", typed.c_str(),
                       names.c_str());
}

}  // namespace

Status RunUninstall(const std::string& version) {
  if (version.empty()) return errorx::Warnf("no version specified");
  const helper::CheckedVersion checked = helper::CheckVersion(version);
  if (!checked.valid) return errorx::Warnf("invalid version %s", version.c_str());
  if (version::AskRelease(version, checked.name).line) return RefuseLine(version, checked.name);
  // Read before the removal for the warning alone; the removal itself
  // drops `use` under the store lock.
  const auto in_use = layout::ReadVersionInUse();
  // A stop request waits for the record to be written, so the run never
  // ends between its steps of its own accord.
  helper::CatchInterrupts();
  KELP_TRY(layout::RemoveVersions({{checked.name, version}}));
  helper::Tipf("Version %s uninstalled", version.c_str());
  if (in_use.ok() && *in_use == checked.name)
    helper::WarnLine("%s was the version in use; no version is in use now: pick one with kelp use <version>",
                     checked.name.c_str());
  return {};
}

Status UninstallCommand(const Args& args) {
  if (args.size() <= 1) return RunUninstall(FirstArg(args));
  return ForEachVersion(args, "uninstalled", RunUninstall);
}

}  // namespace kelp::cmd
