#include "core/platform/module_loader.hpp"

#include <dlfcn.h>

namespace kelp::platform {

std::string ModuleFileName(const std::string& base) { return "lib" + base + ".so"; }

errorx::Result<void*> LoadModule(const std::string& path) {
  void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (module == nullptr) return errorx::Error("load " + path + ": " + ::dlerror());
  return module;
}

void* FindSymbol(void* module, const char* name) { return ::dlsym(module, name); }

}  // namespace kelp::platform
