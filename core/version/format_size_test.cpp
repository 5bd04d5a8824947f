#include "core/version/format_size.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace kelp::version {
namespace {

TEST(FormatSizeTest, Table) {
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0 B"},
      {9, "9 B"},
      {10, "10 B"},
      {999, "999 B"},
      {1000, "1.0 kB"},
      {1500, "1.5 kB"},
      {9949, "9.9 kB"},
      {9950, "10 kB"},
      {1000 * 1000 - 51, "1000 kB"},
      {12'500'000, "12 MB"},
      {13'500'000, "14 MB"},
      {1000 * 1000, "1.0 MB"},
      {67'108'864, "67 MB"},
      // Just under a unit, every unit alike (log once put these in the larger one).
      {999'999'999'999'999, "1000 TB"},
      {1'000'000'000'000'000, "1.0 PB"},
      {999'999'999'999'999'000, "1000 PB"},
      {1'000'000'000'000'000'000, "1.0 EB"},
      {std::numeric_limits<uint64_t>::max(), "18 EB"},
  };
  for (const auto& [size, want] : cases) {
    SCOPED_TRACE(size);
    EXPECT_EQ(FormatSize(size), want);
  }
}

// The integer form must print what the floating-point one prints: around
// each unit, around each rounding half of the first tenths of a unit and of
// its top, and at random sizes of every magnitude.
TEST(FormatSizeTest, TheIntegerFormPrintsWhatFloatingPointPrinted) {
  std::vector<uint64_t> sizes;
  const auto around = [&](uint64_t centre, uint64_t reach) {
    for (uint64_t d = 0; d <= reach; ++d) {
      sizes.push_back(centre + d);
      if (centre >= d) sizes.push_back(centre - d);
    }
  };
  for (int e = 0; e <= 6; ++e) {
    uint64_t unit = 1;
    for (int i = 0; i < e; ++i) unit *= 1000;
    if (e > 0) around(unit, 300);
    if (e < 6) around(unit * 1000, 300);
    // Halves of a tenth: (2m + 1) / 20 of the unit, below 10 and above.
    for (uint64_t m : {0, 1, 9, 10, 98, 99, 100, 124, 125, 134, 135, 999, 9998, 9999})
      if (unit >= 20 && m < (e < 6 ? 20000u : 150u)) around((2 * m + 1) * (unit / 20), 300);
  }
  std::mt19937_64 random(35);
  for (int i = 0; i < 20000; ++i) sizes.push_back(random() >> (random() % 64));
  sizes.push_back(std::numeric_limits<uint64_t>::max());
  for (const uint64_t size : sizes) {
    SCOPED_TRACE(size);
    ASSERT_EQ(FormatSize(size), internal::FormatSizeByFloat(size));
  }
}

}  // namespace
}  // namespace kelp::version
