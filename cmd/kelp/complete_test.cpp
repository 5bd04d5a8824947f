/*
 * Checks which release names are drawn from an index text, and in what order, when it holds
 * duplicates, malformed names and a cut-off end.
 */
#include "cmd/kelp/complete.hpp"

#include <gtest/gtest.h>

namespace kelp::cmd {
namespace {

TEST(ReleaseNamesInTest, EachValidNameOnceNewestFirst) {
  const std::string index = R"json([
 {"version": "go1.21.0", "stable": true, "files": [{"version": "go1.21.0"}, {"version":"go1.21.0"}]},
 {"version" : "go1.22rc1", "files": []},
 {"version": "go1.20", "files": [{"version": "go1.20"}]},
 {"version": "go1.20.0"},
 {"version": "go1.21.0"},
 {"version": "../../etc", "files": [{"version": "go1.2$(x)"}, {"version": "go1.9 x"}, {"version": "GO1.9"}]},
 {"version": 7, "files": [{"version": "go1.22.3"}]},
 {"version": "go1.23)json";
  // go1.22.3 appears only in a files list, under an entry whose own version is a number. The final
  // go1.23 lacks its closing quote and is left out.
  const std::vector<std::string> want = {"go1.22.3", "go1.22rc1", "go1.21.0", "go1.20", "go1.20.0"};
  EXPECT_EQ(ReleaseNamesIn(index), want);
  EXPECT_EQ(ReleaseNamesIn(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelp::cmd
