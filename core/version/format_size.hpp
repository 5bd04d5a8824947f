#pragma once

#include <cstdint>
#include <string>

namespace kelp::version {

// A byte count as a decimal size with base 1000: "9 B", "1.5 kB", "12 MB".
std::string FormatSize(uint64_t size);

}  // namespace kelp::version
