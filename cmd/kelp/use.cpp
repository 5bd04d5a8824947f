#include "cmd/kelp/choose_version.hpp"
#include "cmd/kelp/commands.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

using errorx::Status;

namespace {

// Records the version in use of the root in effect under the store lock, so
// that an uninstall running meanwhile cannot leave it naming a removed version.
Status UseInstalled(const std::string& name) {
  return WithLockedStore([&](const Store& store, const std::string&) -> Status {
    if (store.Versions.count(name) == 0)
      return errorx::Warnf("%s not found in local, use command \"kelp install %s\" to install", name.c_str(),
                           name.c_str());
    return RecordVersionInUse(store, name);
  });
}

}  // namespace

Status RunUseVersion(const std::string& version, bool mod) {
  auto found = ChooseInstalled(version, mod);
  if (!found.ok()) return found.error();
  KELP_TRY(UseInstalled(found->Version));
  Tipf("Use %s now", found->Version.c_str());
  return {};
}

Status RunUse(const std::string& version) { return RunUseVersion(version, false); }

Status UseCommand(const UseOptions& options, const Args& args) { return RunUseVersion(FirstArg(args), options.mod); }

}  // namespace kelp::cmd
