#include "core/version/index_cache.hpp"

#include <gtest/gtest.h>

namespace kelp {
namespace {

TEST(FormatAgeTest, EachUnitTakesOverAtTwo) {
  struct Case {
    int64_t seconds;
    std::string want;
  } cases[] = {
      {0, "0 seconds"},  {1, "1 second"},           {119, "119 seconds"}, {120, "2 minutes"}, {7199, "119 minutes"},
      {7200, "2 hours"}, {3 * 3600 + 5, "3 hours"}, {172799, "47 hours"}, {172800, "2 days"}, {400 * 86400, "400 days"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(FormatAge(c.seconds), c.want);
  }
}

}  // namespace
}  // namespace kelp
