#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "pkg/errorx/error.hpp"

namespace kelp::net {

// A system library that the network module links, and the Debian package
// that provides it.
struct LibraryPackage {
  const char* library;
  const char* package;
};

// The network module carried inside the executable, and the packages of the
// libraries it needs. Programs built without it (the unit tests, the bench
// drivers) get an empty image and, in `file`, the absolute path of the module
// their build made.
struct EmbeddedModule {
  std::span<const uint8_t> image;
  std::span<const LibraryPackage> packages;
  const char* file = "";
};

EmbeddedModule EmbeddedNetModule();

// The error for a module that did not load, `what` saying which ("load
// network module <path>"). A system library missing on this machine is named
// with the package from `packages` that provides it: what the user installs.
errorx::Error ModuleLoadError(const std::string& what, const std::string& loader_message,
                              std::span<const LibraryPackage> packages);

}  // namespace kelp::net
