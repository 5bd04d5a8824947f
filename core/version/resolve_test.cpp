/*
 * Checks the way from a typed version or a module file to a release. The ResolveRelease tests pass
 * their input through AskRelease, so the prefix rule and the search are tested together.
 * ModFileVersion is tested on plain text, while FindModVersion gets real files in a temporary
 * directory.
 */
#include "core/version/resolve.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/platform/paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::version {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Sets only the name and the Stable flag, the two fields that ResolveRelease reads.
std::vector<Version> Releases(const std::vector<std::pair<std::string, bool>>& names) {
  std::vector<Version> out;
  for (const auto& [name, stable] : names) {
    Version v;
    v.Version = name;
    v.Stable = stable;
    out.push_back(v);
  }
  return out;
}

// The flags matter here: go1.22.2 is not stable, so it is found by its exact name but could never
// answer for its line. Both go1.20 and go1.20.1 are listed to tell the two meanings of 1.20 apart.
TEST(ResolveRelease, Table) {
  // As an index lists them: the flag is the index's, not derived from the name.
  const std::vector<Version> index = Releases({{"go1.23rc1", false},
                                               {"go1.22.10", true},
                                               {"go1.22.9", true},
                                               {"go1.22.2", false},
                                               {"go1.22rc2", false},
                                               {"go1.20.1", true},
                                               {"go1.20", true},
                                               {"go1.9.7", true}});
  struct Case {
    std::string typed;
    std::string want;  // empty: nothing
    std::string why;
  };
  const std::vector<Case> cases = {
      {"go1.22.2", "go1.22.2", "an exact name wins, stable or not"},
      {"1.22.2", "go1.22.2", "three numbers name one release, prefix or not"},
      {"go1.22", "go1.22.10", "newest patch by version order, not text order"},
      {"go1.20", "go1.20", "the real release go1.20 beats its patches, asked by its full name"},
      // Was go1.20, the .0 release, because a release of that exact name exists.
      {"1.20", "go1.20.1", "a language version without the prefix means its line"},
      {"1.22", "go1.22.10", "the line, where no release bears its name"},
      {"go1.9", "go1.9.7", "a line below 1.21"},
      {"go1.23", "", "a line with only a release candidate"},
      {"1.23", "", "the same line asked without the prefix"},
      {"go1.24", "", "no such line"},
      {"go1.22.11", "", "a patch is never widened"},
      {"go1", "", "one number is no language version"},
      {"1", "", "nor without the prefix"},
      {"go1.22-x", "", "a suffixed name is no language version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + ": " + c.why);
    // AskRelease expects a name that already has its prefix, so it is added here, while the typed
    // text is passed on unchanged.
    const std::string name = c.typed.rfind("go", 0) == 0 ? c.typed : "go" + c.typed;
    const Version* found = ResolveRelease(AskRelease(c.typed, name), index);
    // A null result becomes empty text, so that a case wanting nothing is compared like the
    // others.
    EXPECT_EQ(found == nullptr ? "" : found->Version, c.want);
  }
}

TEST(ResolveRelease, InstalledReleasesAreStableByName) {
  // All flags start false, so without MarkStableByName nothing would be found. The suffixed
  // go1.22.4-custom has the higher number but belongs to no line, which leaves go1.22.3.
  std::vector<Version> installed = Releases({{"go1.22.3", false}, {"go1.22.4-custom", false}, {"go1.22rc1", false}});
  MarkStableByName(installed);
  const Version* found = ResolveRelease(AskRelease("1.22", "go1.22"), installed);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Version, "go1.22.3");
}

TEST(ModFileVersion, Table) {
  struct Case {
    std::string text;
    std::string want;
  };
  // The toolchain line wins on either side of the go line. A commented-out go line, a require line
  // of three words and a go line with an extra word all give no version.
  const std::vector<Case> cases = {
      {"module x\n\ngo 1.22\n", "1.22"},
      {"module x\ngo 1.21.0\ntoolchain go1.22.3\n", "go1.22.3"},
      {"toolchain go1.22.3 // pinned\n\tgo 1.21\n", "go1.22.3"},
      {"go 1.21\ntoolchain default\n", "1.21"},
      {"module x\r\ngo 1.22\r\n", "1.22"},
      {"// go 1.19\nmodule x\nrequire golang.org/x/go v1.2.3\n", ""},
      {"go 1.22 extra\n", ""},
      {"use ./a\ngo 1.22.1\n", "1.22.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ModFileVersion(c.text), c.want);
  }
}

// Go prefers a workspace over the module inside it, however deep the module.
TEST(FindModVersion, WorkspaceFirstThenNearestModule) {
  // ws/a has its own go.mod below a go.work, and mods/b has one below another go.mod, so each
  // start directory has two files to choose from.
  TempDir dir;
  WriteFile(dir / "ws/go.work", "go 1.22\nuse ./a\n");
  WriteFile(dir / "ws/a/go.mod", "module a\ngo 1.21.0\n");
  WriteFile(dir / "mods/go.mod", "module outer\ngo 1.20\n");
  WriteFile(dir / "mods/b/go.mod", "module b\ngo 1.19\n");
  WriteFile(dir / "empty/go.mod", "module e\n");
  struct Case {
    std::string start;
    std::string version;
    std::string file;
  };
  const std::vector<Case> cases = {
      {dir / "ws/a", "1.22", dir / "ws/go.work"},
      {dir / "mods/b", "1.19", dir / "mods/b/go.mod"},
      {dir / "mods", "1.20", dir / "mods/go.mod"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    auto found = FindModVersion(c.start);
    // Stops the test here on failure, as the lines below read the value.
    ASSERT_TRUE(found.ok()) << found.error().Text();
    EXPECT_EQ(found->version, c.version);
    EXPECT_EQ(found->file, c.file);
  }
  // The nearest go.mod ends the search even though it names no version; the error names that file
  // instead of looking further up.
  auto empty = FindModVersion(dir / "empty");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().Text(),
            "warn: " + platform::ShownPath(dir / "empty/go.mod") + " has no go or toolchain line");
}

}  // namespace
}  // namespace kelp::version
