#pragma once

#include <string>

#include "pkg/errorx/result.hpp"

// Loading a shared library at run time. A loaded module stays for the life
// of the process, so a handle is never closed.
namespace kelp::platform {

// The file name of a module called base on this system ("lib<base>.so").
std::string ModuleFileName(const std::string& base);

// Loads the module at path, keeping its symbols to itself.
errorx::Result<void*> LoadModule(const std::string& path);

// The address of the exported symbol name in module; nullptr when it has none.
void* FindSymbol(void* module, const char* name);

}  // namespace kelp::platform
