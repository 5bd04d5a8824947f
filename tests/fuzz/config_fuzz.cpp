// Any text either fails to read or reads into settings that write and read
// back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/config/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto config = kelp::config::ParseConfig(text, "/fuzz/config.toml");
  if (!config.ok()) return 0;
  const std::string layout = kelp::config::ConfigLayout(*config);
  auto again = kelp::config::ParseConfig(layout, "/fuzz/config.toml");
  if (!again.ok()) std::abort();
  if (kelp::config::ConfigLayout(*again) != layout) std::abort();
  return 0;
}
