/*
 * Runs SupersededReleases on one installed list under different in-use and kept names. Each result
 * is compared whole as text, so a wrong pick, a wrong superseding release or a wrong order fails
 * alike.
 */
#include "core/version/prune.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelp::version {
namespace {

// Joins the picks with single spaces, as in "go1.21.0>go1.21.13 go1.20>go1.20.1"; no picks give an
// empty string.
std::string Picked(const std::vector<Superseded>& found) {
  std::string out;
  for (const Superseded& s : found) out += (out.empty() ? "" : " ") + s.name + ">" + s.by;
  return out;
}

TEST(SupersededReleases, Table) {
  // As text, go1.21.3 sorts above go1.21.13, so only a comparison by number finds the newest of
  // that line.
  const std::vector<std::string> installed = {"go1.21.3",   "go1.21.13",   "go1.21rc2", "go1.21.0",
                                              "go1.22rc1",  "go1.20",      "go1.20.1",  "go1.9.7",
                                              "go1.21.3-x", "go1.23beta1", "go1.23rc1", "go1.10"};
  const struct {
    std::string in_use;
    PruneKeep keep;
    std::string want;
    std::string why;
  } cases[] = {
      {"",
       {},
       "go1.21.3>go1.21.13 go1.21.0>go1.21.13 go1.21rc2>go1.21.13 go1.20>go1.20.1",
       "older patches and the pre-releases of a line with a stable release, newest first; go1.22rc1 and go1.23's "
       "pre-releases have no stable release beside them, go1.21.3-x belongs to no line"},
      {"go1.21.3", {}, "go1.21.0>go1.21.13 go1.21rc2>go1.21.13 go1.20>go1.20.1", "the version in use stays"},
      {"", {{"go1.20", "go1.21.0"}, {}}, "go1.21.3>go1.21.13 go1.21rc2>go1.21.13", "kept by name"},
      {"", {{}, {"go1.21"}}, "go1.20>go1.20.1", "a kept line keeps all of its releases"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Picked(SupersededReleases(installed, c.in_use, c.keep)), c.want);
  }
  EXPECT_EQ(Picked(SupersededReleases({}, "", {})), "");
  EXPECT_EQ(Picked(SupersededReleases({"go1.22.3"}, "", {})), "") << "the newest of a line is never picked";
}

}  // namespace
}  // namespace kelp::version
