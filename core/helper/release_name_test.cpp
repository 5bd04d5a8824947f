#include "core/helper/release_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelp::helper {
namespace {

TEST(ReleaseName, TakesEveryUpstreamFormAndNothingUnsafe) {
  struct Case {
    std::string text;
    bool valid;
    const char* why;
  } cases[] = {
      {"go1", true, "the first release"},
      {"go1.2.2", true, "a patch release"},
      {"go1.9.2rc2", true, "a pre-release of a patch"},
      {"go1.21rc4", true, "a pre-release"},
      {"go1.22.3", true, "a release"},
      {"go1.22.3-foo+bar_x", true, "a suffix of the allowed bytes"},
      {"go1.99.0-/../../../victim", false, "climbs out of the store"},
      {"go1.22.3-x/y", false, "two path elements"},
      {"go1.22:x", false, "a PATH separator"},
      {"go1.22.3- x", false, "a blank"},
      {"go1.22.3-\xc3\xa9", false, "a byte beyond ASCII"},
      {std::string("go1.22.3-\0x", 11), false, "a NUL byte"},
      {".go1.22.3", false, "a hidden name"},
      {"go1.22.3-" + std::string(55, 'a'), true, "64 bytes"},
      {"go1.22.3-" + std::string(56, 'a'), false, "65 bytes"},
      {"1.22.3", false, "no prefix"},
      {"go1.022", false, "not a release for ordo"},
      {"", false, "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto name = ReleaseName::Parse(c.text);
    EXPECT_EQ(name.has_value(), c.valid);
    if (name) {
      EXPECT_EQ(name->str(), c.text);
    }
    // The check that hands out the sort key too takes the same names.
    std::optional<ordo::SortKey::Packed> key;
    EXPECT_EQ(IsReleaseName(c.text, key), c.valid);
    if (c.valid) {
      EXPECT_EQ(key, ordo::SortKey(c.text).packed());
    }
  }
}

TEST(CheckVersionTest, Table) {
  struct Case {
    std::string typed;
    std::string name;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"1.22.3", "go1.22.3", true},
      {"go1.22.3", "go1.22.3", true},
      {"latest", "golatest", false},
      {"1.22.3-foo", "go1.22.3-foo", true},
      {"GO1.22", "goGO1.22", false},
      {"", "go", false},
      {"g", "gog", false},
      {"1.21rc2", "go1.21rc2", true},
      {"go1.9beta2", "go1.9beta2", true},
      // Orderable, but no release Go publishes.
      {"1.2x", "go1.2x", false},
      {"go1.21rc", "go1.21rc", false},
      {"1.22alpha1", "go1.22alpha1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const CheckedVersion got = CheckVersion(c.typed);
    EXPECT_EQ(got.name, c.name);
    EXPECT_EQ(got.valid, c.valid);
  }
}

}  // namespace
}  // namespace kelp::helper
