#include "core/version/format_size.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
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
      {1'000'000'000'000'000'000, "1.0 EB"},
      {std::numeric_limits<uint64_t>::max(), "18 EB"},
  };
  for (const auto& [size, want] : cases) {
    SCOPED_TRACE(size);
    EXPECT_EQ(FormatSize(size), want);
  }
}

}  // namespace
}  // namespace kelp::version
