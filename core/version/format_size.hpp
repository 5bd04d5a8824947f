#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelp::version {

// A byte count as a decimal size with base 1000: "9 B", "1.5 kB", "12 MB".
std::string FormatSize(uint64_t size);

// The same text written to out, which holds kFormatSizeRoom characters;
// gives its length. A search prints thousands of sizes.
constexpr size_t kFormatSizeRoom = 16;
size_t FormatSizeTo(uint64_t size, char* out);

namespace internal {

// The first form of FormatSize, in floating point: it still decides the
// sizes where its own rounding could tip the text.
std::string FormatSizeByFloat(uint64_t size);

}  // namespace internal

}  // namespace kelp::version
