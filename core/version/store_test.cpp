/*
 * Checks the store's text layout, its reader and its locked updates, mostly through a real
 * store.toml under a temporary home directory. The fixture points HOME at that directory, so the
 * store functions, which take no path, find the file through the environment. Writing is checked
 * against literal bytes, and reading against text put in the file by hand as well as against what
 * was written. Later tests go on to failed writes that must leave the old file, parallel processes
 * that append, and the local version list, which combines the store with the configured version.
 * Most expectations about what is read use operator[] on the result's map, which inserts a missing
 * key, so the size or count is asserted first.
 */
#include "core/version/store.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/config/config.hpp"
#include "core/helper/release_name.hpp"
#include "core/layout/version_in_use.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::version {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Gives both the file name and the Version from `name`. Callers store the record under that same
// name, because the reader drops a record whose version differs from its key. Source, ProxyUrl and
// the flags keep their defaults, which is why the expected layouts have no line for them.
version::Version Record(const std::string& name, const std::string& path) {
  version::Version v;
  v.Filename = name + ".linux-amd64.tar.gz";
  v.Os = "linux";
  v.Arch = "amd64";
  v.Version = name;
  v.Sha256 = "3c8a0a0ad5f4cfd0b7bb11c8e6fbd0dbbad3a7ff5a79bb4ae2fcc8a2d5e7f1a0";
  v.Size = 68993680;
  v.Kind = "archive";
  v.Path = path;
  return v;
}

// Every test gets a fresh home, so the store lives in <home>/.kelp.
class StoreTest : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so values left by the shell or an earlier test
  // have to be reset here. A KELP_INSTALL that stayed set would move the store out of the
  // temporary home, and StoreFile() would then name a file the code under test never touches.
  void SetUp() override {
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv("KELP_INSTALL");
    ::unsetenv("SUDO_USER");
  }

  // The default place only: with KELP_INSTALL set the store is elsewhere, as
  // KelpInstallMovesTheStore shows.
  std::string StoreFile() const { return home_ / ".kelp/store.toml"; }

  TempDir home_;
};

// The names go in newest first and come out as go1.21.13, go1.22.3, because the map orders its
// keys. A blank line separates two blocks, but none follows the header or the last block. The keys
// are quoted because a dot in a bare TOML key would start a nested table.
TEST_F(StoreTest, LayoutOfTwoRecords) {
  Store store;
  for (const std::string name : {"go1.22.3", "go1.21.13"})
    store.Versions[name] = Record(name, "/home/me/.kelp/store/" + name);
  ASSERT_TRUE(WriteStore(store).ok());
  EXPECT_EQ(ReadFile(StoreFile()),
            "[store]\n"
            "[store.'go1.21.13']\n"
            "filename = 'go1.21.13.linux-amd64.tar.gz'\n"
            "os = 'linux'\n"
            "arch = 'amd64'\n"
            "version = 'go1.21.13'\n"
            "sha256 = '3c8a0a0ad5f4cfd0b7bb11c8e6fbd0dbbad3a7ff5a79bb4ae2fcc8a2d5e7f1a0'\n"
            "size = 68993680\n"
            "kind = 'archive'\n"
            "path = '/home/me/.kelp/store/go1.21.13'\n"
            "\n"
            "[store.'go1.22.3']\n"
            "filename = 'go1.22.3.linux-amd64.tar.gz'\n"
            "os = 'linux'\n"
            "arch = 'amd64'\n"
            "version = 'go1.22.3'\n"
            "sha256 = '3c8a0a0ad5f4cfd0b7bb11c8e6fbd0dbbad3a7ff5a79bb4ae2fcc8a2d5e7f1a0'\n"
            "size = 68993680\n"
            "kind = 'archive'\n"
            "path = '/home/me/.kelp/store/go1.22.3'\n");
}

// Differs from a store.toml that ReadStore creates, which has no bytes at all; both read as an
// empty store.
TEST_F(StoreTest, EmptyStoreIsTheHeaderAlone) {
  ASSERT_TRUE(WriteStore(Store{}).ok());
  EXPECT_EQ(ReadFile(StoreFile()), "[store]\n");
}

// Byte order is not release order: go1.10.8 precedes go1.9.7 because '1' sorts before '9', and
// go1.21.0 precedes go1.21rc2 because '.' sorts before 'r', though rc2 is the older release.
TEST_F(StoreTest, BlocksFollowByteOrderOfKeys) {
  Store store;
  for (const std::string name : {"go1.9.7", "go1.10.8", "go1.21rc2", "go1.21.0"})
    store.Versions[name] = Record(name, "");
  auto layout = StoreLayout(store);
  ASSERT_TRUE(layout.ok());
  std::vector<size_t> at;
  for (const std::string name : {"go1.10.8", "go1.21.0", "go1.21rc2", "go1.9.7"})
    at.push_back(layout->find("[store.'" + name + "']"));
  // find gives npos, the largest size_t, for a missing block. If the last one were missing, the
  // positions would still count as sorted, so presence is checked first.
  for (size_t i = 0; i < at.size(); ++i) ASSERT_NE(at[i], std::string::npos) << i;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << *layout;
}

TEST_F(StoreTest, QuotesKeysAndValues) {
  struct Case {
    std::string key;
    std::string value;  // written as the path
    std::string header;
    std::string path_line;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"go1.22.3", R"(C:\Users\me\.kelp\store\go1.22.3)", "[store.'go1.22.3']",
       R"(path = 'C:\Users\me\.kelp\store\go1.22.3')", "back slashes stay in a literal string"},
      {"go1.22.3", R"(C:\Users\a'b\store)", "[store.'go1.22.3']", R"(path = "C:\\Users\\a'b\\store")",
       "a single quote forces a basic string"},
      {"go1", "/a\tb", "[store.go1]", "path = '/a\tb'", "a bare key; a tab stays literal"},
      {"it's", "/x\"\ny\r", "[store.\"it's\"]", R"(path = "/x\"\ny\r")", "quote in the key; line breaks escaped"},
      {"", std::string("\x01\x08\x0b\x0c\x1f\x7f", 6), "[store.'']", R"(path = "\u0001\b\u000B\f\u001F\u007F")",
       "empty key; control bytes escaped"},
      {"gø1", "/home/jürgen/\"q\"", "[store.'gø1']", "path = '/home/jürgen/\"q\"'",
       "UTF-8 and double quotes stay unchanged"},
      {"go1.21.0", "/home/jürgen/\"q\"", "[store.'go1.21.0']", "path = '/home/jürgen/\"q\"'",
       "UTF-8 and double quotes in a path read back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Store store;
    version::Version v = Record(c.key, c.value);
    store.Versions[c.key] = v;
    auto layout = StoreLayout(store);
    ASSERT_TRUE(layout.ok());
    // The line breaks around the text make it match a whole line, so a header or path with
    // anything before or after it fails.
    EXPECT_NE(layout->find("\n" + c.header + "\n"), std::string::npos) << *layout;
    EXPECT_NE(layout->find("\n" + c.path_line + "\n"), std::string::npos) << *layout;
    ASSERT_TRUE(WriteStore(store).ok());
    auto read = ReadStore();
    ASSERT_TRUE(read.ok()) << read.error().Text();
    // A key that is no release name is written as given but never read back.
    const bool kept = helper::IsReleaseName(c.key);
    ASSERT_EQ(read->Versions.count(c.key), kept ? 1u : 0u);
    if (kept) {
      EXPECT_EQ(read->Versions[c.key].Path, c.value);
    }
  }
}

// Using and Stable are expected to be false whatever `want` holds, since the file does not carry
// them. Source, ProxyUrl and InStore are not compared; a test that depends on them has to check
// them itself.
void ExpectSameRecord(const version::Version& got, const version::Version& want) {
  EXPECT_EQ(got.Filename, want.Filename);
  EXPECT_EQ(got.Os, want.Os);
  EXPECT_EQ(got.Arch, want.Arch);
  EXPECT_EQ(got.Version, want.Version);
  EXPECT_EQ(got.Sha256, want.Sha256);
  EXPECT_EQ(got.Size, want.Size);
  EXPECT_EQ(got.Kind, want.Kind);
  EXPECT_EQ(got.Path, want.Path);
  EXPECT_FALSE(got.Using);
  EXPECT_FALSE(got.Stable);
}

TEST_F(StoreTest, WriteThenReadGivesTheSameRecords) {
  Store store;
  // The path mixes characters that need different quoting. The slash after \x01 also ends that
  // escape, which would otherwise take in any hex digits that follow.
  version::Version odd = Record("go1.21rc2", "/a'b/\x01/ü/\\/\"/\t");
  odd.Using = true;
  odd.Stable = true;
  // 9223372036854775807 is the largest size the layout accepts; RefusesASizeTomlCannotHold tries
  // the next one.
  odd.Size = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Empty texts and a zero size must survive the round trip too. Only Version is set, to match the
  // key.
  version::Version empty;
  empty.Version = "go1.20";
  store.Versions[odd.Version] = odd;
  store.Versions[empty.Version] = empty;
  store.Versions["go1.22.3"] = Record("go1.22.3", "/p");
  ASSERT_TRUE(WriteStore(store).ok());
  auto read = ReadStore();
  ASSERT_TRUE(read.ok()) << read.error().Text();
  ASSERT_EQ(read->Versions.size(), store.Versions.size());
  for (const auto& [key, want] : store.Versions) {
    SCOPED_TRACE(key);
    ExpectSameRecord(read->Versions[key], want);
  }
  // Writing what was read gives the same bytes again.
  const std::string first = ReadFile(StoreFile());
  // The first write had Using and Stable set on one record and this one has neither, so equal
  // bytes also show that the flags do not reach the file.
  ASSERT_TRUE(WriteStore(*read).ok());
  EXPECT_EQ(ReadFile(StoreFile()), first);
}

// The text departs from kelp's own layout on purpose: comments, indentation, unknown keys, foreign
// tables and 1_000 for 1000. A [store] header after [store."go1.22.3"] is valid TOML, because the
// earlier header created the parent only implicitly. The empty [store.go1] block still counts as a
// record.
TEST_F(StoreTest, ReaderAcceptsAnyValidToml) {
  WriteFile(StoreFile(),
            "# installed by hand\n"
            "title = 'not ours'\n"
            "\n"
            "[store.\"go1.22.3\"]\n"
            "  version = \"go1.22.3\"  # comment\n"
            "  size = 1_000\n"
            "  extra = [1, 2]\n"
            "  path = '''/opt/go'''\n"
            "[other]\n"
            "x = 1\n"
            "[store]\n"
            "[store.go1]\n");
  auto read = ReadStore();
  ASSERT_TRUE(read.ok()) << read.error().Text();
  ASSERT_EQ(read->Versions.size(), 2u);
  const version::Version& v = read->Versions["go1.22.3"];
  EXPECT_EQ(v.Version, "go1.22.3");
  EXPECT_EQ(v.Size, 1000u);
  EXPECT_EQ(v.Path, "/opt/go");
  EXPECT_EQ(v.Filename, "");
  EXPECT_EQ(read->Versions["go1"].Size, 0u);
}

TEST_F(StoreTest, EmptyOrMissingFileIsAnEmptyStore) {
  for (const std::string text : {"", "# nothing yet\n\n", "[other]\nx = 1\n"}) {
    SCOPED_TRACE(text);
    WriteFile(StoreFile(), text);
    auto read = ReadStore();
    ASSERT_TRUE(read.ok()) << read.error().Text();
    EXPECT_TRUE(read->Versions.empty());
  }
  ::unlink(StoreFile().c_str());
  // With the file gone, reading succeeds and leaves a new file of zero bytes, not the [store]
  // header that WriteStore would produce.
  ASSERT_TRUE(ReadStore().ok());
  EXPECT_TRUE(testing::Exists(StoreFile()));
  EXPECT_EQ(ReadFile(StoreFile()), "");
}

TEST_F(StoreTest, ReaderErrorsNameTheFileAndChangeNothing) {
  struct Case {
    std::string text;
    std::string want;
  };
  // `want` is only a part of the message. For a bad field it is the dotted path, such as
  // store.go1.22.3.size, which leads the user to the line to correct.
  const std::vector<Case> cases = {
      {"this is not toml\n", "invalid TOML"},
      {"[store.'go1.22.3']\nsize = 'big'\n", "store.go1.22.3.size"},
      {"[store.'go1.22.3']\nsize = -1\n", "non-negative"},
      {"[store.'go1.22.3']\nsize = 1.5\n", "integer"},
      {"[store.'go1.22.3']\nversion = 3\n", "store.go1.22.3.version"},
      {"store = 5\n", "store"},
      {"[store]\n'go1.22.3' = 'x'\n", "expected a table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(StoreFile(), c.text);
    auto read = ReadStore();
    ASSERT_FALSE(read.ok());
    EXPECT_FALSE(read.error().IsKindError());
    EXPECT_NE(read.error().Text().find(StoreFile()), std::string::npos) << read.error().Text();
    EXPECT_NE(read.error().Text().find(c.want), std::string::npos) << read.error().Text();
    // Appending has to fail on a file it can't read. Starting from an empty store instead would
    // replace the user's text and lose the other records.
    EXPECT_FALSE(AppendVersion(Record("go1.21.0", "/p")).ok());
    EXPECT_EQ(ReadFile(StoreFile()), c.text);
  }
}

TEST_F(StoreTest, RefusesASizeTomlCannotHold) {
  Store store;
  store.Versions["go1.22.3"] = Record("go1.22.3", "/p");
  ASSERT_TRUE(WriteStore(store).ok());
  const std::string before = ReadFile(StoreFile());
  // The cast comes before the addition: adding 1 to the signed maximum would overflow, while
  // uint64_t holds 9223372036854775808.
  store.Versions["go1.22.3"].Size = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  const errorx::Status status = WriteStore(store);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().Text().find("9223372036854775808"), std::string::npos) << status.error().Text();
  EXPECT_NE(status.error().Text().find("go1.22.3"), std::string::npos) << status.error().Text();
  // The size is refused before the file is replaced, so the earlier good store stays byte for
  // byte.
  EXPECT_EQ(ReadFile(StoreFile()), before);
}

TEST_F(StoreTest, AppendVersionAddsAndReplacesWhole) {
  WriteFile(StoreFile(), "");
  ASSERT_TRUE(AppendVersion(Record("go1.22.3", "/old")).ok());
  // rfind with position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(ReadFile(StoreFile()).rfind("[store]\n[store.'go1.22.3']\nfilename = ", 0), 0u);
  // Leaves Filename, Size and the other fields empty. If appending merged records, the old file
  // name and 68993680 would remain and ExpectSameRecord would fail.
  version::Version replacement;
  replacement.Version = "go1.22.3";
  replacement.Path = "/new";
  ASSERT_TRUE(AppendVersion(replacement).ok());
  ASSERT_TRUE(AppendVersion(Record("go1.21.0", "/p")).ok());
  auto read = ReadStore();
  ASSERT_TRUE(read.ok());
  ASSERT_EQ(read->Versions.size(), 2u);
  ExpectSameRecord(read->Versions["go1.22.3"], replacement);
  const std::string text = ReadFile(StoreFile());
  // The first and last positions agree only when the header occurs once; the replaced record left
  // no second block.
  EXPECT_EQ(text.find("[store.'go1.22.3']"), text.rfind("[store.'go1.22.3']"));
}

// KELP_INSTALL names the directory that holds store.toml itself, with no .kelp below it, and the
// default place must stay untouched.
TEST_F(StoreTest, KelpInstallMovesTheStore) {
  TempDir root;
  ::setenv("KELP_INSTALL", root.path().c_str(), 1);
  ASSERT_TRUE(AppendVersion(Record("go1.22.3", "/p")).ok());
  ::unsetenv("KELP_INSTALL");
  EXPECT_NE(ReadFile(root / "store.toml").find("[store.'go1.22.3']"), std::string::npos);
  EXPECT_FALSE(testing::Exists(StoreFile()));
}

// Runs that change the store at the same time each keep their record.
TEST_F(StoreTest, ConcurrentAppendsLoseNothing) {
  constexpr int kRuns = 8;
  std::vector<pid_t> children;
  for (int i = 0; i < kRuns; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit status, since a failed expectation in its copy of the
    // process would not reach the parent. Names run from go1.0.0 to go1.7.9, 80 in all and no two
    // alike, so a lower count at the end means one run overwrote another's record.
    if (pid == 0) {
      bool ok = true;
      for (int j = 0; j < 10; ++j) {
        const std::string name = "go1." + std::to_string(i) + "." + std::to_string(j);
        ok = ok && AppendVersion(Record(name, "/p")).ok();
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  // All children must have ended before the store is read, or the count could be taken too early.
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto read = ReadStore();
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_EQ(read->Versions.size(), static_cast<size_t>(kRuns * 10));
}

TEST_F(StoreTest, LocalVersionsSortedWithTheOneInUse) {
  Store store;
  for (const std::string name : {"go1.9.7", "go1.10.8", "go1.21rc2", "go1.21.0", "go1.22.3"})
    store.Versions[name] = Record(name, "/p/" + name);
  ASSERT_TRUE(WriteStore(store).ok());
  config::Config config;
  config.Use = "go1.21.0";
  ASSERT_TRUE(config::WriteConfig(config).ok());

  // Adds "*" to the version in use, so one comparison checks both the order and the mark.
  auto names = [](const std::vector<version::Version>& versions) {
    std::vector<std::string> out;
    for (const version::Version& v : versions) out.push_back(v.Version + (v.Using ? "*" : ""));
    return out;
  };
  // The argument asks for ascending order. Unlike the blocks in the file, the list follows release
  // order: go1.9.7 is the oldest, and go1.21rc2 comes before go1.21.0.
  auto descending = layout::GetLocalVersions(false);
  ASSERT_TRUE(descending.ok());
  EXPECT_EQ(names(*descending),
            (std::vector<std::string>{"go1.22.3", "go1.21.0*", "go1.21rc2", "go1.10.8", "go1.9.7"}));
  auto ascending = layout::GetLocalVersions(true);
  ASSERT_TRUE(ascending.ok());
  EXPECT_EQ(names(*ascending), (std::vector<std::string>{"go1.9.7", "go1.10.8", "go1.21rc2", "go1.21.0*", "go1.22.3"}));

  config.Use = "1.21.0";  // the store's keys carry the prefix: no match
  ASSERT_TRUE(config::WriteConfig(config).ok());
  auto unmarked = layout::GetLocalVersions(false);
  ASSERT_TRUE(unmarked.ok());
  for (const version::Version& v : *unmarked) EXPECT_FALSE(v.Using) << v.Version;
}

}  // namespace
}  // namespace kelp::version

namespace kelp::version {
namespace {

// Each record stands alone in store.toml; the reader skips those that are no
// release name and marks as the store's own only the path it would write.
TEST_F(StoreTest, ReaderChecksNamesAndPathsOfEveryRecord) {
  const std::string store_dir = home_ / ".kelp/store";
  // `kept` tells whether the record survives reading and `in_store` what its InStore must be; the
  // latter is looked at only for kept records. The name that climbs out shows why a version check
  // alone is not enough: ordo::IsValid cuts at the dash and accepts it as 1.99.0.
  struct Case {
    std::string key, version, path;
    bool kept, in_store;
    const char* why;
  } cases[] = {
      {"go1.22.3", "go1.22.3", store_dir + "/go1.22.3", true, true, "as install writes it"},
      {"go1.22.3", "", store_dir + "/go1.22.3", true, true, "a missing version is the key's"},
      {"go1.22.3", "go1.22.3", home_.path(), true, false, "the home directory"},
      {"go1.22.3", "go1.22.3", store_dir + "/go1.21.0", true, false, "another version's tree"},
      {"go1.22.3", "go1.22.3", store_dir + "/../store/go1.22.3", true, false, "not the clean form"},
      {"go1.22.3", "go1.22.3", "", true, false, "no path"},
      {"go1.22.3", "go1.21.0", store_dir + "/go1.22.3", false, false, "a version unlike its key"},
      {"go1.99.0-/../../../victim", "go1.99.0-/../../../victim", home_ / "victim", false, false, "climbs out"},
      {"go1.22:x", "go1.22:x", store_dir + "/go1.22:x", false, false, "a PATH separator"},
      {"thumbnails", "thumbnails", store_dir + "/thumbnails", false, false, "no release name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Written by hand rather than with WriteStore, so that a version can be empty or differ from
    // its key. The single quotes take the values unescaped, so no row may contain one.
    WriteFile(StoreFile(), "[store.'" + c.key + "']\nversion = '" + c.version + "'\npath = '" + c.path + "'\n");
    auto read = ReadStore();
    // A record that is skipped is not an error: one bad name must not make the rest of the store
    // unreadable.
    ASSERT_TRUE(read.ok()) << read.error().Text();
    ASSERT_EQ(read->Versions.count(c.key), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(read->Versions[c.key].Version, c.key);
      // The path is compared as text: <store dir>/../store/go1.22.3 leads to the same place but
      // gives false.
      EXPECT_EQ(read->Versions[c.key].InStore, c.in_store);
    }
  }
}

}  // namespace
}  // namespace kelp::version
