#include "core/net/module_load.hpp"

#include <span>
#include <string>

#include "core/helper/path.hpp"
#include "core/net/embedded_module.hpp"
#include "core/platform/module_loader.hpp"

namespace kelp::net {

using errorx::Plainf;
using errorx::Result;

namespace {

constexpr const char* kModuleName = "libkelp_net.so";

std::string PackageOf(std::span<const LibraryPackage> packages, const std::string& library) {
  for (const LibraryPackage& entry : packages)
    if (library == entry.library) return entry.package;
  return "";
}

Result<const kelp_net_api*> Entry(const platform::Module& module, const std::string& what) {
  auto entry = module.Symbol(KELP_NET_ENTRY);
  if (!entry.ok()) return Plainf("%s: %s", what.c_str(), entry.error().Text().c_str());
  const kelp_net_api* api = reinterpret_cast<kelp_net_entry>(*entry)();
  if (api == nullptr || api->abi_version != KELP_NET_ABI_VERSION)
    return Plainf("%s: interface version mismatch", what.c_str());
  return api;
}

}  // namespace

// Only the module inside the executable runs in it: it was built with the
// program, so its interface always matches, and no file that someone placed
// beside the program or on the library path is ever loaded instead. Programs
// that carry no module (the unit tests) load the one file their build named,
// by absolute path, which the loader takes as it is and never searches for.
Result<const kelp_net_api*> LoadNetModule() {
  const EmbeddedModule embedded = EmbeddedNetModule();
  if (!embedded.image.empty()) {
    const std::string what = "load network module";
    auto module = platform::LoadModuleImage(embedded.image, kModuleName);
    if (!module.ok()) return ModuleLoadError(what, module.error().Text(), embedded.packages);
    return Entry(*module, what);
  }
  const std::string path = embedded.file;
  if (!helper::IsAbsolutePath(path)) return Plainf("load network module: this program carries none");
  const std::string what = "load network module " + path;
  auto module = platform::LoadModuleFile(path);
  if (!module.ok()) return ModuleLoadError(what, module.error().Text(), {});
  return Entry(*module, what);
}

errorx::Error ModuleLoadError(const std::string& what, const std::string& loader_message,
                              std::span<const LibraryPackage> packages) {
  const std::string library = platform::MissingLibrary(loader_message);
  const std::string package = PackageOf(packages, library);
  if (library.empty() || library == kModuleName) return Plainf("%s: %s", what.c_str(), loader_message.c_str());
  if (package.empty()) return Plainf("%s: the system library %s is missing", what.c_str(), library.c_str());
  return Plainf("%s: the system library %s is missing (Debian package %s)", what.c_str(), library.c_str(),
                package.c_str());
}

}  // namespace kelp::net
