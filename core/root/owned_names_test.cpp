/*
 * Checks that the recognisers accept what the builders write and refuse near misses, such as a
 * user's own files or names cut short. Archive names are built for the system the tests run on, so
 * the expectations hold on each platform. The tables set one name against its expected results,
 * with a trace that shows the name when a check fails.
 */
#include "core/root/owned_names.hpp"

#include <gtest/gtest.h>

#include "core/platform.hpp"

namespace kelp::root {
namespace {

const std::string kArchive = ArchiveFileName("go1.22.3");

TEST(OwnedNames, ArchiveNamesAreThoseOfValidReleasesForThisSystem) {
  EXPECT_EQ(kArchive, std::string("go1.22.3.") + platform::kGoos + "-" + platform::kGoarch + "." +
                          platform::ArchiveExtension(platform::kGoos));
  EXPECT_TRUE(IsArchiveFileName(kArchive));
  EXPECT_TRUE(IsArchiveFileName(ArchiveFileName("go1.21rc2")));
  // With no release, only the suffix is left, which the length test refuses.
  EXPECT_FALSE(IsArchiveFileName(ArchiveFileName("")));
  EXPECT_FALSE(IsArchiveFileName(ArchiveFileName("thumbnails")));
  // Go has no plan9-s390x port, so this is a foreign system wherever the tests run.
  EXPECT_FALSE(IsArchiveFileName("go1.22.3.plan9-s390x.tar.gz"));
  EXPECT_FALSE(IsArchiveFileName(kArchive + ".bak"));
  // A module proxy's zip of a release, cached under the module version.
  EXPECT_TRUE(IsArchiveFileName(ModuleZipFileName("go1.22.3")));
  EXPECT_TRUE(IsOwnedCacheName(ModuleZipFileName("go1.22.3") + ".partial"));
  EXPECT_FALSE(IsArchiveFileName(ModuleZipFileName("")));
  // The outer form fits, so it is the check of the release name that must refuse the path
  // separators.
  EXPECT_FALSE(IsArchiveFileName(ModuleZipFileName("go1.2/../x")));
  EXPECT_FALSE(IsArchiveFileName("v0.0.1-go1.22.3.plan9-s390x.zip"));
}

TEST(OwnedNames, TemporariesAreKelpsOwnBasesWithTheUniquePart) {
  // The near misses each break one rule. In ".store.toml.tmp-Ab12x" the last six characters are
  // "-Ab12x", and the dash is no unique byte; ".older" is not the ".old" that gets dropped.
  struct Case {
    std::string name;
    bool owned;
  } cases[] = {
      {".store.toml.tmp-Ab12xZ", true},      {".config.toml.tmp-Ab12xZ", true},      {".go1.22.3.tmp-Ab12xZ", true},
      {".go1.22.3.tmp-Ab12xZ.old", true},    {"." + kArchive + ".tmp-Ab12xZ", true}, {".current.tmp-Ab12xZ", true},
      {".index.json.tmp-Ab12xZ", true},      {".thesis.tex.tmp-Ab12xZ", false},      {".store.toml.tmp-Ab12x", false},
      {".store.toml.tmp-Ab12x!", false},     {"store.toml.tmp-Ab12xZ", false},       {".tmp-Ab12xZ", false},
      {".go1.22.3.tmp-Ab12xZ.older", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsOwnedTemporaryName(c.name), c.owned);
  }
}

TEST(OwnedNames, TrashAndClaimNamesGiveBackTheirRelease) {
  // An empty string means that the name is not of that kind. The first two rows are round trips
  // through the builders, and the rest must give nothing in both columns.
  struct Case {
    std::string name;
    std::string trashed;
    std::string claimed;
  } cases[] = {
      {TrashName("go1.22.3", "Ab12xZ"), "go1.22.3", ""},
      {ClaimName("go1.22.3"), "", "go1.22.3"},
      {".go1.22.3.trash-Ab12x", "", ""},
      {".go1.22.3.trash-Ab12x!", "", ""},
      {"go1.22.3.trash-Ab12xZ", "", ""},
      {".thesis.trash-Ab12xZ", "", ""},
      {".thesis.claim", "", ""},
      {".claim", "", ""},
      {"go1.22.3.claim", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrashedRelease(c.name), c.trashed);
    EXPECT_EQ(ClaimedRelease(c.name), c.claimed);
    // A sweep of temporaries must never take a tree that may still be recorded.
    EXPECT_FALSE(IsOwnedTemporaryName(c.name));
  }
}

TEST(OwnedNames, CacheHoldsArchivesTheIndexAndTemporaries) {
  EXPECT_TRUE(IsOwnedCacheName(kArchive));
  EXPECT_TRUE(IsOwnedCacheName("index.json"));
  const std::string copy = IndexCacheName("http://127.0.0.1:1/dl/index.json");
  const std::string names = IndexNamesName("http://127.0.0.1:1/dl/index.json");
  // 22 is "index-" with its 16 digits: the files of one URL share this stem and differ in what
  // follows.
  EXPECT_EQ(copy.substr(0, 22), names.substr(0, 22));
  EXPECT_NE(copy, IndexCacheName("http://127.0.0.1:2/dl/index.json")) << "one copy per URL";
  for (const std::string& name : {copy, names, "." + copy + ".tmp-Ab12xZ", "." + names + ".tmp-Ab12xZ"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsOwnedCacheName(name));
  }
  // Too few digits, an upper-case digit and a wrong ending. The last is 28 characters long, just
  // as a ".names" file is, so only the suffix test turns it down.
  for (const char* name : {"index-0123.json", "index-0123456789abcdeF.json", "index-0123456789abcdef.jsonx"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsOwnedCacheName(name));
  }
  EXPECT_TRUE(IsOwnedCacheName("." + kArchive + ".tmp-Ab12xZ"));
  EXPECT_TRUE(IsOwnedCacheName(kArchive + ".partial"));
  EXPECT_TRUE(IsOwnedCacheName(kArchive + ".partial.info"));
  // Two forms nested: a temporary whose base is the info file of a partial archive.
  EXPECT_TRUE(IsOwnedCacheName("." + kArchive + ".partial.info.tmp-Ab12xZ"));
  // The suffix alone does not make a file kelp's: what stands before it must be an archive name.
  EXPECT_FALSE(IsOwnedCacheName("notes.partial"));
  EXPECT_FALSE(IsOwnedCacheName(kArchive + ".partial.bak"));
  EXPECT_FALSE(IsOwnedCacheName("thumbnails"));
  EXPECT_FALSE(IsOwnedCacheName("receipts.pdf"));
}

}  // namespace
}  // namespace kelp::root
