/*
 * Reads the running program's path from /proc/self/exe, building the string by length because
 * readlink adds no NUL.
 */
#include <unistd.h>

#include "core/platform/process.hpp"

namespace kelp::platform {

std::string ExecutablePath() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace kelp::platform
