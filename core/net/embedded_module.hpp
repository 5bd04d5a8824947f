#pragma once

#include <cstdint>
#include <span>

namespace kelp::net {

// A system library that the network module links, and the Debian package
// that provides it.
struct LibraryPackage {
  const char* library;
  const char* package;
};

// The network module carried inside the executable, and the packages of the
// libraries it needs. Programs built without it (the unit tests, the bench
// drivers) get an empty image and load the module file beside them.
struct EmbeddedModule {
  std::span<const uint8_t> image;
  std::span<const LibraryPackage> packages;
};

EmbeddedModule EmbeddedNetModule();

}  // namespace kelp::net
