#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "pkg/errorx/result.hpp"

namespace kelp::platform {

// A loaded shared module. It is never unloaded: threads it started may run
// until the process ends.
class Module {
 public:
  explicit Module(void* handle) : handle_(handle) {}

  // The address of an exported symbol, or an error naming it.
  errorx::Result<void*> Symbol(const char* name) const;

 private:
  void* handle_;
};

// Loads a module from its file. The error carries the system loader's text.
errorx::Result<Module> LoadModuleFile(const std::string& path);

// Loads a module held in memory (for example carried inside the
// executable), so no file has to travel beside the program and no other file
// is ever loaded in its place. `name` is what the process's maps and the
// errors call it. A file size limit (ulimit -f) binds the memory file too:
// its soft limit is raised for the copy where the hard limit allows, else
// the error names the limit. The loader reaches the copy through /proc;
// without it, that is the error.
errorx::Result<Module> LoadModuleImage(std::span<const uint8_t> image, const std::string& name);

// The library that the loader's message says it could not find
// ("libcurl.so.4"), or "" when the failure is of another kind.
std::string MissingLibrary(const std::string& loader_message);

}  // namespace kelp::platform
