/*
 * Pins AsciiLower to the ASCII capitals: the characters right beside them and the bytes of UTF-8
 * letters must come back unchanged.
 */
#include "core/helper/ascii.hpp"

#include <gtest/gtest.h>

namespace kelp::helper {
namespace {

TEST(AsciiLowerTest, FoldsOnlyAToZ) {
  EXPECT_EQ(AsciiLower("HTTPS://Proxy.EXAMPLE:3128/Z"), "https://proxy.example:3128/z");
  EXPECT_EQ(AsciiLower("@[`{"), "@[`{") << "the neighbours of A-Z stay";
  EXPECT_EQ(AsciiLower("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89") << "UTF-8 bytes stay";
}

}  // namespace
}  // namespace kelp::helper
