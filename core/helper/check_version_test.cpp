/*
 * Runs CheckVersion over a table of typed inputs and compares both name and verdict, since the
 * name is filled in for invalid input too.
 */
#include "core/helper/check_version.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kelp {
namespace {

TEST(CheckVersionTest, Table) {
  struct Case {
    std::string typed;
    std::string name;
    bool valid;
  };
  // The prefix must be both letters in lower case, so GO1.22 and g get another go in front.
  const std::vector<Case> cases = {
      {"1.22.3", "go1.22.3", true},  {"go1.22.3", "go1.22.3", true},
      {"latest", "golatest", false}, {"1.22.3-foo", "go1.22.3-foo", true},
      {"GO1.22", "goGO1.22", false}, {"", "go", false},
      {"g", "gog", false},           {"1.21rc2", "go1.21rc2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const CheckedVersion got = CheckVersion(c.typed);
    EXPECT_EQ(got.name, c.name);
    EXPECT_EQ(got.valid, c.valid);
  }
}

}  // namespace
}  // namespace kelp
