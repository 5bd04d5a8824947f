/*
 * Turns the version a user typed, or the one the nearest go.work or go.mod names, into an
 * installed release. AskedName picks the source and checks the name, and ChooseInstalled resolves
 * it among the local versions. ModuleAround does the module lookup without errors or tips, for the
 * hint given when no version was named.
 */
#include "cmd/kelp/choose_version.hpp"

#include <vector>

#include "core/helper/file.hpp"
#include "core/helper/release_name.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/platform/paths.hpp"
#include "core/version/resolve.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

using errorx::Result;

namespace {

// Inside a module, `use` with no version says what --mod would take.
void TipUseMod() {
  // The hint only accompanies a warning, so a failure on the way ends it silently.
  const std::optional<ModuleAsk> module = ModuleAround();
  if (!module) return;
  auto versions = layout::GetLocalVersions(false);
  if (!versions.ok()) return;
  version::MarkStableByName(*versions);
  if (const version::Version* found = version::ResolveRelease(module->asked, *versions))
    helper::Tipf("%s asks for %s: \"kelp use --mod\" uses %s", platform::ShownPath(module->file).c_str(),
                 module->asked.typed.c_str(), found->Version.c_str());
  else
    helper::Tipf("%s asks for %s, not installed: \"kelp install --mod\" installs it",
                 platform::ShownPath(module->file).c_str(), module->asked.typed.c_str());
}

}  // namespace

Result<version::AskedRelease> AskedName(const std::string& typed, bool mod) {
  std::string asked = typed;
  // With mod the typed text is replaced, not used as a fallback.
  if (mod) {
    KELP_TRY_ASSIGN(dir, platform::CurrentDir());
    KELP_TRY_ASSIGN(found, version::FindModVersion(*dir));
    helper::Tipf("%s asks for %s", platform::ShownPath(found->file).c_str(), found->version.c_str());
    asked = found->version;
  }
  if (asked.empty()) return errorx::Warnf("no version specified");
  const helper::CheckedVersion checked = helper::CheckVersion(asked);
  if (!checked.valid) return errorx::Warnf("invalid version: %s", asked.c_str());
  // Both spellings are kept: typed 1.22 goes along with the checked name go1.22.
  return version::AskRelease(asked, checked.name);
}

// No directory, no module file and an invalid name all give nullopt.
std::optional<ModuleAsk> ModuleAround() {
  auto dir = platform::CurrentDir();
  if (!dir.ok()) return std::nullopt;
  auto found = version::FindModVersion(*dir);
  if (!found.ok()) return std::nullopt;
  const helper::CheckedVersion checked = helper::CheckVersion(found->version);
  if (!checked.valid) return std::nullopt;
  return ModuleAsk{found->file, version::AskRelease(found->version, checked.name)};
}

// Silent for an exact name; go1.22 resolved to go1.22.3 prints the tip.
void TipChoice(const std::string& asked, const std::string& chosen, const char* among) {
  if (asked != chosen)
    helper::Tipf("Choose %s, the newest stable release of %s %s", chosen.c_str(), asked.c_str(), among);
}

Result<version::Version> ChooseInstalled(const std::string& typed, bool mod) {
  auto name = AskedName(typed, mod);
  if (!name.ok()) {
    // An invalid name gets no hint, only a missing one.
    if (typed.empty() && !mod) TipUseMod();
    return name.error();
  }
  KELP_TRY_ASSIGN(versions, layout::GetLocalVersions(false));
  // Stability is marked before ResolveRelease chooses among the versions.
  version::MarkStableByName(*versions);
  const version::Version* found = version::ResolveRelease(*name, *versions);
  // The hint repeats what was typed: `kelp install go1.22` would ask for a
  // release that never existed where 1.22 means the line.
  if (found == nullptr)
    return errorx::Warnf("%s not found in local, use command \"kelp install %s\" to install", name->name.c_str(),
                         name->typed.c_str());
  TipChoice(name->name, found->Version, "installed");
  // found points into the local list, so the release is returned as a copy.
  return *found;
}

}  // namespace kelp::cmd
