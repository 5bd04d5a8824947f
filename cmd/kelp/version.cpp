#include <cstdio>

#include "cmd/kelp/commands.hpp"
#include "core/platform.hpp"

namespace kelp::cmd {

namespace {
constexpr const char* kVersion = "v1.2.2";
}

errorx::Status VersionCommand(const Args&) {
  std::printf("kelp version %s %s/%s\n", kVersion, platform::kGoos, platform::kGoarch);
  return {};
}

}  // namespace kelp::cmd
