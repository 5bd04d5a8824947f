#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cmd/kelp/choose_version.hpp"
#include "cmd/kelp/commands.hpp"
#include "cmd/kelp/each_version.hpp"
#include "core/config/config.hpp"
#include "core/config/goproxy_setting.hpp"
#include "core/goproxy/proxy_install.hpp"
#include "core/helper/interrupt.hpp"
#include "core/helper/tipf.hpp"
#include "core/install/install_release.hpp"
#include "core/layout/launcher.hpp"
#include "core/layout/settle.hpp"
#include "core/layout/tree_check.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/net/module.hpp"
#include "core/platform.hpp"
#include "core/platform/paths.hpp"
#include "core/version/catalogue.hpp"
#include "core/version/index_cache.hpp"
#include "core/version/resolve.hpp"
#include "core/version/store.hpp"
#include "ordo/ordo.hpp"

namespace kelp::cmd {

using errorx::Result;
using errorx::Status;

namespace {

// The release that the index lists for what was asked, though with no
// archive for this system (only for others, or only as source); empty when
// the index has no such release. Read from the copy the fetch just kept.
std::string ReleaseElsewhere(const version::AskedRelease& asked) {
  std::vector<version::Version> releases;
  for (std::string& name : version::CachedReleaseNames()) {
    version::Version release;
    release.Version = std::move(name);
    releases.push_back(std::move(release));
  }
  version::MarkStableByName(releases);
  const version::Version* found = version::ResolveRelease(asked, releases);
  return found != nullptr ? found->Version : "";
}

// A release that the store records with its whole tree. As a satisfied
// install does, a lost launcher comes back.
Result<bool> HeldWhole(const std::string& name) {
  KELP_TRY_ASSIGN(store, version::ReadStore());
  const auto found = store->Versions.find(name);
  if (found == store->Versions.end() || !layout::CheckRecordedTree(found->second).ok()) return false;
  KELP_TRY(layout::WriteLauncher(name));
  return true;
}

// With the index out of reach, its cached copy may still resolve a name
// such as 1.19, but only to a release the store holds whole: nothing
// installs from the copy, whose digests may be old. Empty when it does not;
// a failure here leaves the index's error to be told.
std::string HeldInCachedIndex(const version::AskedRelease& asked) {
  if (asked.name.empty()) return "";
  auto cached = version::GetCachedCatalogue(false, true);
  if (!cached.ok()) return "";
  const std::vector<version::Version> archives = cached->archives.Versions();
  const version::Version* found = version::ResolveRelease(asked, archives);
  if (found == nullptr || !layout::SettleStoreNow().ok()) return "";
  const Result<bool> held = HeldWhole(found->Version);
  if (held.ok() && *held) return found->Version;
  if (held.ok())
    helper::Tipf("The cached index names %s for %s, which is not installed", found->Version.c_str(),
                 asked.name.c_str());
  return "";
}

// What install goes on with: a record to install, or the installed release
// that the cached index resolved to when the index could not be read.
struct Choice {
  version::Version release;
  bool held = false;
};

// The catalogue record to install: the newest stable without a name, else
// the release that ResolveRelease finds for what was asked.
Result<Choice> ChooseRelease(const version::AskedRelease& asked) {
  // With module proxies set, names resolve from their lists and the index
  // is never fetched.
  KELP_TRY_ASSIGN(proxies, config::GetGoProxy());
  if (*proxies) {
    if ((*proxies)->dropped_direct)
      helper::Tipf("goproxy: \"direct\" left out: kelp installs from module proxies only");
    KELP_TRY_ASSIGN(release, goproxy::ChooseProxyRelease(**proxies, asked));
    if (!asked.name.empty()) TipChoice(asked.name, release->Version, "on the module proxy");
    return Choice{std::move(*release)};
  }
  auto catalogue = version::GetRemoteVersion(false, true);
  if (!catalogue.ok()) {
    const std::string held = HeldInCachedIndex(asked);
    if (held.empty()) return catalogue.error();
    TipChoice(asked.name, held, "in the cached index");
    version::Version release;
    release.Version = held;
    return Choice{std::move(release), true};
  }
  std::vector<version::Version> archives;
  for (auto& candidate : *catalogue)
    if (!candidate.Filename.empty()) archives.push_back(std::move(candidate));
  if (asked.name.empty()) {
    for (const auto& candidate : archives) {
      if (!candidate.Stable) continue;
      // Inside a module that asks for another release, say what --mod would install instead.
      if (const std::optional<ModuleAsk> module = ModuleAround())
        if (const version::Version* found = version::ResolveRelease(module->asked, archives);
            found != nullptr && found->Version != candidate.Version)
          helper::Tipf("%s asks for %s: \"kelp install --mod\" installs %s", platform::ShownPath(module->file).c_str(),
                       module->asked.typed.c_str(), found->Version.c_str());
      return Choice{candidate};
    }
  } else if (const version::Version* found = version::ResolveRelease(asked, archives)) {
    TipChoice(asked.name, found->Version, "in the index");
    return Choice{*found};
  }
  std::string message = "no matching version found for " + asked.name;
  if (const std::string elsewhere = asked.name.empty() ? "" : ReleaseElsewhere(asked); !elsewhere.empty())
    message += "\n" + elsewhere + " has no " + platform::kGoos + "-" + platform::kGoarch + " archive";
  return errorx::Warnf("%s", message.c_str());
}

// After --use: the older patches of the release's line that stay installed
// are named once, with the command that removes them.
void TipOlderPatches(const std::string& release) {
  const std::string line = ordo::StableLine(release);
  auto installed = layout::GetLocalVersions(false);
  if (line.empty() || !installed.ok()) return;
  std::string older;
  for (const version::Version& v : *installed)
    if (ordo::StableLine(v.Version) == line && ordo::Compare(v.Version, release) < 0)
      older += (older.empty() ? "" : ", ") + v.Version;
  if (!older.empty())
    helper::Tipf("Older patches of %s stay installed: %s; kelp prune removes them", line.c_str(), older.c_str());
}

// Makes the release the one in use, and tips what it leaves behind.
Status UseInstalledRelease(const std::string& release) {
  KELP_TRY(RunUse(release));
  TipOlderPatches(release);
  return {};
}

// An exact release (a patch or a pre-release, not a language version such
// as 1.19) that the store holds whole: a re-run, a CI job on a runner that
// has it already, needs no index and works offline.
Result<bool> InstalledWhole(const version::AskedRelease& asked) {
  const std::string& name = asked.name;
  const bool exact = !asked.line && (std::count(name.begin(), name.end(), '.') >= 2 ||
                                     name.find("rc") != std::string::npos || name.find("beta") != std::string::npos);
  if (!exact) return false;
  // What a killed run left is settled first, as any install settles it.
  KELP_TRY(layout::SettleStoreNow());
  return HeldWhole(name);
}

// The answer for a release installed already: "already installed", and
// with --use it becomes the one in use.
Status AlreadyInstalled(const std::string& release, bool use) {
  const errorx::Error satisfied =
      errorx::Warnf("%s already installed", release.c_str()).SetCode(errorx::Code::kSatisfied);
  if (!use) return satisfied;
  helper::Tipf("%s", satisfied.Message().c_str());
  return UseInstalledRelease(release);
}

}  // namespace

Status RunInstallVersion(const std::string& version, bool use, bool mod) {
  helper::CatchInterrupts();
  version::AskedRelease asked;
  if (!version.empty() || mod) {
    KELP_TRY_ASSIGN(named, AskedName(version, mod));
    asked = *named;
  }
  KELP_TRY(config::CheckSettings());
  KELP_TRY_ASSIGN(whole, InstalledWhole(asked));
  if (*whole) return AlreadyInstalled(asked.name, use);
  net::LoadModuleLean();
  KELP_TRY_ASSIGN(choice, ChooseRelease(asked));
  if (choice->held) return AlreadyInstalled(choice->release.Version, use);
  const version::Version* release = &choice->release;
  const Status installed = install::InstallRelease(*release);
  if (!installed.ok() && installed.error().Is(errorx::Code::kSatisfied) && use) {
    helper::Tipf("%s", installed.error().Message().c_str());
    return UseInstalledRelease(release->Version);
  }
  if (!installed.ok()) return installed;
  if (use) return UseInstalledRelease(release->Version);
  return {};
}

Status RunInstall(const std::string& version, bool use) { return RunInstallVersion(version, use, false); }

// Several versions are installed one after the other, each on its own.
Status InstallCommand(const InstallOptions& options, const Args& args) {
  if (args.size() <= 1) return RunInstallVersion(FirstArg(args), options.use, options.mod);
  if (options.use) return errorx::Warnf("--use takes one version, not %zu", args.size());
  if (options.mod) return errorx::Warnf("--mod takes its version from the module, not from %zu versions", args.size());
  return ForEachVersion(args, "installed",
                        [](const std::string& version) { return RunInstallVersion(version, false, false); });
}

}  // namespace kelp::cmd
