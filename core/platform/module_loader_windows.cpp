/*
 * Loads a DLL by path and looks up its exports, passing the module around as an untyped handle.
 */
#include "core/platform/module_loader.hpp"

#include "core/platform/windows_support.hpp"

namespace kelp::platform {

std::string ModuleFileName(const std::string& base) { return base + ".dll"; }

// The search for the module's own DLLs starts beside the module.
errorx::Result<void*> LoadModule(const std::string& path) {
  // These flags limit the dependency search to the module's own directory and System32, leaving
  // out PATH and the working directory.
  HMODULE module = ::LoadLibraryExW(WidePath(path).c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return errorx::Error("load " + path + ": " + SystemMessage(::GetLastError()));
  return reinterpret_cast<void*>(module);
}

// Null when the module exports no such name.
void* FindSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace kelp::platform
