#include "cmd/kelp/commands.hpp"
#include "core/config/config.hpp"
#include "core/helper/check_version.hpp"
#include "core/helper/tipf.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

using errorx::Warnf;

errorx::Status RunUse(const std::string& version) {
  if (version.empty()) return Warnf("no version specified");
  const CheckedVersion checked = CheckVersion(version);
  if (!checked.valid) return Warnf("invalid version: %s", version.c_str());
  auto versions = GetLocalVersions(false);
  if (!versions.ok()) return versions.error();
  const Version* found = nullptr;
  for (const Version& v : *versions) {
    if (v.Version == checked.name) {
      found = &v;
      break;
    }
  }
  if (found == nullptr)
    return Warnf("%s not found in local, use comamnd \"kelp install %s\" to install", checked.name.c_str(),
                 checked.name.c_str());
  KELP_TRY(UpdateConfig([&](Config& config) {
    config.Use = found->Version;
    return errorx::Status();
  }));
  Tipf("Use %s now", checked.name.c_str());
  return {};
}

errorx::Status UseCommand(const Args& args) { return RunUse(FirstArg(args)); }

}  // namespace kelp::cmd
