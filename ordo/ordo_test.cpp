/*
 * Holds the ordering of release names to hand-written tables first, then to properties checked
 * over generated names. The tables pin Compare, IsValid, Line, StableLine, CmpInt and the parser's
 * own functions to exact results. RandomName feeds the rest: Compare must be a consistent order
 * over the generated names, and SortKey and SortByName must then agree with Compare. Compare is
 * the reference for both keyed tests, so a failure in its own tests is the one to look at first.
 * The generators have fixed seeds, so a failure comes back with the same names on every run.
 */
#include "ordo/ordo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ordo/parse.hpp"

namespace ordo {
namespace {

// EqualPairs uses this type too; there the two names order alike and the field names carry no
// meaning. The last field is only printed on failure.
struct OrderCase {
  std::string smaller;
  std::string larger;
  std::string why;
};

TEST(CompareTest, OrdersPairs) {
  const std::vector<OrderCase> cases = {
      {"go1.9", "go1.10", "minor, 9 is the shorter number"},
      {"go1.21", "go1.21rc1", "no patch: the empty kind comes first"},
      {"go1.21rc1", "go1.21.0", "patch: empty before 0"},
      {"go1.21rc1", "go1.21rc2", "pre-release number"},
      {"go1.22rc2", "go1.22rc10", "pre-release number, 2 is the shorter"},
      {"go1.21rc", "go1.21rc1", "pre-release number, empty before 1"},
      {"go1.22beta1", "go1.22rc1", "kind in byte order"},
      {"go1.20rc1", "go1.20", "go1.20 has patch 0, go1.20rc1 has none"},
      {"go1.21rc1", "go1.21.0rc1", "patch: empty before 0"},
      {"go1.21.0rc1", "go1.21.0", "with a patch the release is larger"},
      {"go1.21.3beta1", "go1.21.3rc1", "with a patch, both kinds present: byte order"},
      {"1.22.3", "go1.0", "invalid before valid"},
      {"go1.99999999999999999999", "go1.100000000000000000000", "numbers longer than any machine integer"},
      {"go1.22.3", "go2", "major decides first"},
      {"go1.8.7", "go1.9rc1", "minor decides before the kind"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.smaller + " < " + c.larger + ": " + c.why);
    // The exact values count, not just the signs: Compare promises -1 and 1, and the preorder test
    // relies on negating them.
    EXPECT_EQ(Compare(c.smaller, c.larger), -1);
    EXPECT_EQ(Compare(c.larger, c.smaller), 1);
  }
}

TEST(CompareTest, EqualPairs) {
  const std::vector<OrderCase> cases = {
      {"go1.20", "go1.20.0", "a minor below 21 reads with patch 0"},
      {"go1", "go1.0", "go1 reads as 1.0.0"},
      {"go1.0", "go1.0.0", "go1.0 reads as 1.0.0"},
      {"go1.22.3", "go1.22.3-foo", "everything from the first - is ignored"},
      {"1.22.3", "go1.022", "two invalid names"},
      {"go1.22.3", "go1.22.3", "the same name"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.smaller + " == " + c.larger + ": " + c.why);
    EXPECT_EQ(Compare(c.smaller, c.larger), 0);
    EXPECT_EQ(Compare(c.larger, c.smaller), 0);
  }
}

TEST(IsValidTest, Table) {
  // A suffix is cut before the name is judged: go1.21-rc1 is valid because go1.21 is left, while
  // go-1.2 fails because nothing is left after the prefix.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"go1.22.3", true},
      {"go0.1", true},
      {"go1.21rc2", true},
      {"go1.21.3rc1", true},
      {"go1.21rc", true},
      {"go2", true},
      {"go1.99999999999999999999", true},
      {"go1.21-rc1", true},
      {"1.22.3", false},
      {"go", false},
      {"go1.", false},
      {"go1.21.", false},
      {"go1.021", false},
      {"go01.2", false},
      {"go1rc1", false},
      {"go1.21RC1", false},
      {"go1.21rc01", false},
      {"go1.21.0.1", false},
      {"go1.21.x", false},
      {"", false},
      {"g", false},
      {"go-1.2", false},
      {"go1.21r c1", false},
  };
  for (const auto& [name, valid] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(IsValid(name), valid);
  }
}

TEST(LineTest, Table) {
  // The suffix that IsValid and Compare ignore does matter here: go1.22.3-x is a valid name, yet
  // it has neither a line nor a stable line.
  const struct {
    const char* name;
    const char* line;
    const char* stable_line;
  } cases[] = {
      {"go1.22.3", "go1.22", "go1.22"}, {"go1.22", "go1.22", "go1.22"}, {"go1.22rc1", "go1.22", ""},
      {"go1.9beta2", "go1.9", ""},      {"go1.22.3-x", "", ""},         {"1.22.3", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ordo::Line(c.name), c.line);
    EXPECT_EQ(ordo::StableLine(c.name), c.stable_line);
  }
}

TEST(CmpIntTest, Table) {
  struct Case {
    std::string x, y;
    int want;
  };
  // Length decides before digits: 9 against 10 is one digit against two, though "9" is the larger
  // text. Only texts of equal length, such as 12 and 13, are decided by their digits.
  const std::vector<Case> cases = {
      {"", "", 0},    {"", "0", -1},    {"0", "", 1},    {"9", "10", -1},
      {"10", "9", 1}, {"12", "13", -1}, {"13", "12", 1}, {"123456789012345678901", "123456789012345678901", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.x + "' vs '" + c.y + "'");
    EXPECT_EQ(CmpInt(c.x, c.y), c.want);
  }
}

TEST(ParseTest, Parts) {
  using internal::parse;
  using internal::Version;
  struct Case {
    std::string name;
    Version want;
  };
  // Names come without their prefix, and the fields read major, minor, patch, kind, number. A
  // missing patch becomes 0 in 1.20 but stays empty in 1.21, and also in 1.9rc2, where the
  // pre-release keeps it empty although the minor is below 21.
  const std::vector<Case> cases = {
      {"1", {"1", "0", "0", "", ""}},
      {"1.20", {"1", "20", "0", "", ""}},
      {"1.21", {"1", "21", "", "", ""}},
      {"1.100", {"1", "100", "", "", ""}},
      {"1.21rc2", {"1", "21", "", "rc", "2"}},
      {"1.9rc2", {"1", "9", "", "rc", "2"}},
      {"1.21.3rc1", {"1", "21", "3", "rc", "1"}},
      {"1.21beta", {"1", "21", "", "beta", ""}},
      {"1rc1", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Version got = parse(c.name);
    // The parts are streamed by hand because Version has no printer, and gtest would otherwise
    // show its raw bytes.
    EXPECT_EQ(got, c.want) << got.Major << "|" << got.Minor << "|" << got.Patch << "|" << got.PreKind << "|"
                           << got.PreNum;
  }
}

TEST(ParseTest, StripGo) {
  using internal::stripGo;
  EXPECT_EQ(stripGo("go1.22.3-foo"), "1.22.3");
  // Empty text stands both for a bare prefix and for a missing one; parse turns it into the zero
  // form either way.
  EXPECT_EQ(stripGo("go"), "");
  EXPECT_EQ(stripGo("1.22.3"), "");
  EXPECT_EQ(stripGo("g"), "");
  // Only the prefix and the suffix are removed here; whether "x" is a number is left to the
  // parser.
  EXPECT_EQ(stripGo("gox-go1"), "x");
}

// Names drawn from the pieces that every rule of the order looks at, valid
// and invalid alike.
std::string RandomName(std::mt19937& rng) {
  // The longest numbers and kinds that sort keys hold as integers, and one
  // more digit or letter, which they compare as text.
  static const std::vector<std::string> numbers = {
      "0", "1", "2", "9", "10", "20", "21", "22", "100", "01", "", "999999999999999999", "1000000000000000000"};
  // Three of the nine entries are empty, so about a third of the names get no pre-release.
  static const std::vector<std::string> kinds = {"", "", "", "rc", "beta", "alpha", "RC", "rcabcdef", "rcabcdefg"};
  // Returns a reference into the static tables, so it stays good after the call.
  auto pick = [&](const std::vector<std::string>& from) -> const std::string& { return from[rng() % from.size()]; };
  std::string name = rng() % 10 == 0 ? "" : "go";
  name += pick(numbers);
  // Skipping a number does not end the loop. With the first skipped and the second drawn, 1 and 9
  // give go1.9, so the second draw lands in the minor's place.
  for (const unsigned one_in : {4u, 2u}) {
    if (rng() % one_in == 0) continue;
    name += '.';
    name += pick(numbers);
  }
  const std::string& kind = pick(kinds);
  name += kind;
  // The drawn number may itself be empty, so a kind without a number turns up more often than one
  // time in three.
  if (!kind.empty() && rng() % 3 != 0) name += pick(numbers);
  if (rng() % 8 == 0) name += "-x";
  return name;
}

// Antisymmetry, transitivity and consistency of 0 over every pair and triple
// of 160 generated names, valid and invalid.
TEST(CompareTest, IsATotalPreorder) {
  std::mt19937 rng(20240601);
  std::vector<std::string> names;
  for (int i = 0; i < 160; ++i) names.push_back(RandomName(rng));
  const size_t n = names.size();
  // Each of the 25,600 ordered pairs is compared once up front; the triple loop makes about four
  // million steps and only reads these results.
  std::vector<int> cmp(n * n);
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b) cmp[a * n + b] = Compare(names[a], names[b]);
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = 0; b < n; ++b) {
      const int ab = cmp[a * n + b];
      ASSERT_TRUE(ab == -1 || ab == 0 || ab == 1) << names[a] << " vs " << names[b];
      // With a equal to b this also demands 0, the only value that is its own negative.
      ASSERT_EQ(ab, -cmp[b * n + a]) << names[a] << " vs " << names[b];
      for (size_t c = 0; c < n; ++c) {
        const int bc = cmp[b * n + c];
        const int ac = cmp[a * n + c];
        if (ab <= 0 && bc <= 0 && ac > 0) FAIL() << names[a] << " <= " << names[b] << " <= " << names[c];
        // Names that compare alike must be interchangeable against every third name; std::sort
        // needs this as much as transitivity.
        if (ab == 0 && ac != bc) FAIL() << names[a] << " == " << names[b] << ", against " << names[c];
      }
    }
  }
}

// Keys order as their names do, over every pair of generated names.
TEST(SortKeyTest, OrdersAsCompare) {
  std::mt19937 rng(20261221);
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back(RandomName(rng));
  std::vector<SortKey> keys;
  for (const std::string& name : names) keys.emplace_back(name);
  for (size_t a = 0; a < names.size(); ++a)
    for (size_t b = 0; b < names.size(); ++b)
      ASSERT_EQ(Compare(keys[a], keys[b]), Compare(names[a], names[b])) << names[a] << " vs " << names[b];
}

// The keyed sort gives std::sort's order with Compare, element for element:
// each item carries its position, so a different order among names that
// compare alike (go1.20 and go1.20.0, invalid names, repeats) shows too.
// Names whose keys all pack into numbers sort by those alone.
TEST(SortKeyTest, SortByNameGivesTheOrderOfCompare) {
  struct Item {
    std::string name;
    size_t id;
  };
  std::mt19937 rng(7);
  // The generator is captured by reference, so each call carries on the sequence and every batch
  // gets fresh names.
  auto name = [&](bool packed_only) {
    std::string drawn = RandomName(rng);
    while (packed_only && !SortKey(drawn).packed()) drawn = RandomName(rng);
    return drawn;
  };
  // In libstdc++ std::sort leaves runs of up to 16 elements to insertion sort and partitions
  // longer ones, so 15, 16 and 17 lie on both sides of that change.
  for (const bool packed_only : {true, false})
    for (const size_t size : {0, 1, 2, 15, 16, 17, 100, 3000}) {
      std::vector<Item> items;
      for (size_t i = 0; i < size; ++i) items.push_back({name(packed_only), i});
      for (const bool descend : {false, true}) {
        SCOPED_TRACE(std::to_string(size) + (packed_only ? " packed" : "") +
                     (descend ? " items, newest first" : " items, oldest first"));
        // Both sorts must start from the same arrangement: std::sort is not stable, so where ties
        // end up depends on the input order.
        std::vector<Item> want = items;
        std::sort(want.begin(), want.end(), [&](const Item& a, const Item& b) {
          const int c = Compare(a.name, b.name);
          // Strict in both directions, as std::sort requires: an item must never order before its
          // equal. Newest first is therefore its own sort, not the oldest-first result reversed,
          // and ties may fall differently.
          return descend ? c > 0 : c < 0;
        });
        std::vector<Item> got = items;
        SortByName(
            got, [](const Item& item) -> const std::string& { return item.name; }, descend);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i].id, want[i].id) << "at " << i << ": " << got[i].name;
      }
    }
}

}  // namespace
}  // namespace ordo
