/*
 * Routes environment reads through a replaceable lookup, with getenv as the default.
 */
#include <atomic>
#include <cstdlib>

#include "core/platform/environment.hpp"

namespace kelp::platform {

namespace {

std::atomic<EnvLookup> lookup_in_effect{nullptr};

}  // namespace

const char* GetEnv(const char* name) {
  // Loaded once, so the null check and the call use the same pointer.
  const EnvLookup lookup = lookup_in_effect.load(std::memory_order_relaxed);
  return lookup != nullptr ? lookup(name) : std::getenv(name);
}

void SetEnvLookup(EnvLookup lookup) { lookup_in_effect.store(lookup, std::memory_order_relaxed); }

}  // namespace kelp::platform
