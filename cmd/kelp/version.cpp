#include <cstdio>

#include "cmd/kelp/commands.hpp"
#include "core/platform.hpp"

namespace kelp::cmd {

namespace {
// KELP_PROJECT_VERSION is CMake's project version, the one place it is set.
constexpr const char* kVersion = "v" KELP_PROJECT_VERSION;
}  // namespace

errorx::Status VersionCommand(const Args&) {
  std::printf("kelp version %s %s/%s\n", kVersion, platform::kGoos, platform::kGoarch);
  return {};
}

}  // namespace kelp::cmd
