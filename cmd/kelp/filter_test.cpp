/*
 * Checks which records Filter keeps for a pattern and a count, and how AppendSearchLine lays out
 * one line of search output. The filter tests build records from plain names, filter them and turn
 * the result back into names, so a comparison covers both the choice and the order. Pattern and
 * count are first tested apart, then together. A pattern that does not compile has to end in
 * errorx::Fault.
 */
#include "cmd/kelp/filter.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "cmd/kelp/search.hpp"
#include "pkg/errorx/fault.hpp"

namespace kelp::cmd {
namespace {

// Only the release name is set, since it is what the pattern is matched against; the other fields
// keep their defaults.
std::vector<version::Version> Records(const std::vector<std::string>& names) {
  std::vector<version::Version> out;
  for (const std::string& name : names) {
    version::Version v;
    v.Version = name;
    out.push_back(v);
  }
  return out;
}

std::vector<std::string> Names(const std::vector<version::Version>& versions) {
  std::vector<std::string> out;
  for (const version::Version& v : versions) out.push_back(v.Version);
  return out;
}

const std::vector<std::string> kCatalogue = {"go1.22.1",    "go1.22.0", "go1.22rc2", "go1.22rc1",
                                             "go1.22beta1", "go1.21.6", "go1.21.0",  "go1.21rc2",
                                             "go1.20.13",   "go1.20",   "go1.9.7",   "go1.10.8"};

TEST(FilterTest, Patterns) {
  struct Case {
    std::string pattern;
    std::vector<std::string> want;
  };
  // The two patterns with stray parentheses compile because Filter wraps the pattern in a group:
  // "e)(t" becomes "(e)(t)", which finds the "et" in go1.22beta1, while "(a)(b)" needs an "ab"
  // that no name here has. "^1.22" finds nothing because the names start with "go".
  const std::vector<Case> cases = {
      {"", kCatalogue},
      {"1.22", {"go1.22.1", "go1.22.0", "go1.22rc2", "go1.22rc1", "go1.22beta1"}},
      {"^go1.22rc", {"go1.22rc2", "go1.22rc1"}},
      {"^1.22", {}},
      {"rc|beta", {"go1.22rc2", "go1.22rc1", "go1.22beta1", "go1.21rc2"}},
      {"0$", {"go1.22.0", "go1.21.0", "go1.20"}},
      {"a)(b", {}},
      {"e)(t", {"go1.22beta1"}},
      {"1\\.9", {"go1.9.7"}},
      {"1.9", {"go1.9.7"}},
      {"go1.1", {"go1.10.8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pattern '" + c.pattern + "'");
    EXPECT_EQ(Names(Filter(Records(kCatalogue), c.pattern, -1)), c.want);
  }
}

TEST(FilterTest, LineCounts) {
  std::vector<std::string> many;
  // 25 names are five more than the default of 20, and they differ, so a wrong order or a cut at
  // the wrong end shows.
  for (int i = 0; i < 25; ++i) many.push_back("go1." + std::to_string(i) + ".0");
  struct Case {
    int n;
    size_t records;
    size_t want;
    std::string why;
  };
  const std::vector<Case> cases = {
      {0, 25, 20, "0 keeps the first 20"},
      {0, 7, 7, "0 keeps all of fewer than 20"},
      {-1, 25, 25, "a negative count keeps all"},
      {-100, 25, 25, "any negative count keeps all"},
      {5, 25, 5, "a positive count keeps that many"},
      {25, 25, 25, "exactly the number of records"},
      {30, 25, 25, "more than there are keeps all"},
      {3, 0, 0, "an empty list stays empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<std::string> input(many.begin(), many.begin() + static_cast<long>(c.records));
    // The empty pattern matches every record, which leaves the count alone to decide the length.
    const std::vector<std::string> got = Names(Filter(Records(input), "", c.n));
    ASSERT_EQ(got.size(), c.want);
    // The first records are kept, in their order.
    EXPECT_EQ(got, std::vector<std::string>(input.begin(), input.begin() + static_cast<long>(c.want)));
  }
}

// "rc" matches three records and the count keeps the first, go1.22rc2. Were the list cut first,
// only go1.22.1 would be left to match and the result would be empty.
TEST(FilterTest, CountAppliesAfterThePattern) {
  const std::vector<std::string> got = Names(Filter(Records(kCatalogue), "rc", 1));
  EXPECT_EQ(got, std::vector<std::string>{"go1.22rc2"});
}

TEST(FilterTest, BadPatternIsAFault) {
  for (const std::string pattern : {"(", "[", "x{2,1}"}) {
    SCOPED_TRACE(pattern);
    try {
      Filter(Records(kCatalogue), pattern, 0);
      ADD_FAILURE() << "no fault";
    } catch (const errorx::Fault& fault) {
      // Named as typed, not as grouped to compile: it was "(" + pattern + ")".
      EXPECT_NE(std::string(fault.what()).find("`" + pattern + "`: "), std::string::npos) << fault.what();
    }
  }
  // An empty list does not spare the pattern its compilation.
  EXPECT_THROW(Filter({}, "(", 0), errorx::Fault);
}

TEST(SearchLineTest, PadsNameAndSize) {
  struct Case {
    std::string name;
    uint64_t size;
    std::string want;
  };
  // The name is padded to 10 columns and the size right-aligned in 8, with a tab between; a longer
  // name is neither cut nor padded. Units are decimal: 1500 bytes read as 1.5 kB.
  const std::vector<Case> cases = {
      {"go1.22.3", 68993680, "go1.22.3  \t   69 MB\n"},
      {"go1.21rc2", 9, "go1.21rc2 \t     9 B\n"},
      {"go1.22beta1", 1500, "go1.22beta1\t  1.5 kB\n"},
      {"go1.100.100rc100", 999, "go1.100.100rc100\t   999 B\n"},
      {"go1.22.3-" + std::string(60, 'x'), 1500, "go1.22.3-" + std::string(60, 'x') + "\t  1.5 kB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Text already in the string shows that the line is appended and does not replace it.
    std::string lines = "before\n";
    AppendSearchLine(lines, c.name, c.size);
    EXPECT_EQ(lines, "before\n" + c.want);
  }
}

}  // namespace
}  // namespace kelp::cmd
