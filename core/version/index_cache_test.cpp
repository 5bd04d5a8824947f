#include "core/version/index_cache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "core/config/config.hpp"
#include "core/config/root_paths.hpp"
#include "core/version/release_names.hpp"
#include "tests/support/mirror.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::version {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// A home of its own, and the cached copy's path in it.
class IndexCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("HOME", home_.path());
    for (const char* name : {"KELP_INSTALL", "SUDO_USER"}) env_.Unset(name);
    auto path = config::IndexCachePath();
    ASSERT_TRUE(path.ok()) << path.error().Text();
    path_ = *path;
  }

  TempDir home_;
  ScopedEnv env_;
  std::string path_;
};

// A save of the bytes already cached only moves the file's time, which is
// the fetch time; other bytes replace the file.
TEST_F(IndexCacheTest, SavingTheSameBytesAgainOnlyMovesTheFetchTime) {
  // Larger than the pieces the comparison reads, the difference at the end.
  const std::string index = "[" + std::string(200 * 1024, ' ') + "{\"version\": \"go1.22.3\"}]";
  ASSERT_TRUE(SaveIndexCache(index.data(), index.size()).ok());
  const struct timespec long_ago[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), long_ago, 0), 0);
  const ino_t first = StatOf(path_).st_ino;

  ASSERT_TRUE(SaveIndexCache(index.data(), index.size()).ok());
  EXPECT_EQ(StatOf(path_).st_ino, first) << "not rewritten";
  auto same = LoadIndexCache();
  ASSERT_TRUE(same.ok()) << same.error().Text();
  EXPECT_LT(same->age_seconds, 1000) << "the fetch time moved";

  std::string other = index;
  other[other.size() - 4] = '4';  // the same length
  ASSERT_TRUE(SaveIndexCache(other.data(), other.size()).ok());
  auto changed = LoadIndexCache();
  ASSERT_TRUE(changed.ok()) << changed.error().Text();
  EXPECT_EQ(std::string(changed->body.data(), changed->body.size()), other);
}

// An index that arrives in pieces is compared with the copy piece by piece;
// where it differs, in any piece or in length, the copy's bytes before the
// difference and the index's after it make the new copy.
TEST_F(IndexCacheTest, AnIndexInPiecesReplacesACopyThatDiffers) {
  std::string index(300 * 1024, 'x');
  for (size_t i = 0; i < index.size(); i += 97) index[i] = static_cast<char>('a' + i % 26);
  std::string late = index;
  late[250 * 1024] = '!';
  struct Case {
    std::string copy, why;  // no copy when empty
    bool same;
  } cases[] = {
      {"", "no copy", false},
      {index, "the same bytes", true},
      {late, "a byte differs in a late piece", false},
      {index.substr(0, 200 * 1024), "the copy is shorter", false},
      {index + "tail", "the copy is longer", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ::unlink(path_.c_str());
    if (!c.copy.empty()) {
      ASSERT_TRUE(SaveIndexCache(c.copy.data(), c.copy.size()).ok());
    }
    const ino_t before = c.copy.empty() ? 0 : StatOf(path_).st_ino;
    IndexCacheUpdate update(index.size(), *config::GetVersionListAPI());
    update.Expect(index.size());
    for (size_t from = 0; from < index.size(); from += 100 * 1024)
      update.Feed(index.data() + from, std::min<size_t>(100 * 1024, index.size() - from));
    ASSERT_TRUE(update.Save().ok());
    EXPECT_EQ(StatOf(path_).st_ino == before, c.same);
    auto saved = LoadIndexCache();
    ASSERT_TRUE(saved.ok()) << saved.error().Text();
    EXPECT_TRUE(std::string(saved->body.data(), saved->body.size()) == index);
  }
}

std::string Index(const std::string& release) {
  return testing::IndexJson({{release, true, {testing::IndexFile(release, "linux", "amd64")}}});
}

// Each index URL keeps its own copy: another URL's copy once stood in for
// an index that could not be read, as if it were that index.
TEST_F(IndexCacheTest, EachUrlKeepsItsOwnCopyAndItsNames) {
  const std::string a = "http://127.0.0.1:1/a.json", b = "http://127.0.0.1:1/b.json";
  env_.Set("KELP_VERSION", a);
  ASSERT_TRUE(SaveIndexCache(Index("go1.21.0").data(), Index("go1.21.0").size()).ok());
  env_.Set("KELP_VERSION", b);
  EXPECT_FALSE(LoadIndexCache().ok()) << "no copy of b yet";
  EXPECT_EQ(CachedReleaseNames(), std::vector<std::string>{});
  ASSERT_TRUE(SaveIndexCache(Index("go1.22.0").data(), Index("go1.22.0").size()).ok());
  for (const auto& [url, release] : {std::pair{a, "go1.21.0"}, std::pair{b, "go1.22.0"}}) {
    SCOPED_TRACE(url);
    env_.Set("KELP_VERSION", url);
    auto cached = LoadIndexCache();
    ASSERT_TRUE(cached.ok()) << cached.error().Text();
    EXPECT_EQ(std::string(cached->body.data(), cached->body.size()), Index(release));
    EXPECT_EQ(CachedReleaseNames(), std::vector<std::string>{release});
  }

  // Completion reads the names beside the copy, not the copy; without them,
  // the copy; a line that is no release name never reaches the shell.
  const std::string names = *config::IndexNamesPath(b);
  testing::WriteFile(names, "go1.99.0\n$(reboot)\n\ngo1.98.0");
  EXPECT_EQ(CachedReleaseNames(), (std::vector<std::string>{"go1.99.0", "go1.98.0"}));
  ASSERT_EQ(::unlink(names.c_str()), 0);
  EXPECT_EQ(CachedReleaseNames(), std::vector<std::string>{"go1.22.0"});
  // An unchanged index writes the missing names again.
  ASSERT_TRUE(SaveIndexCache(Index("go1.22.0").data(), Index("go1.22.0").size()).ok());
  EXPECT_EQ(testing::ReadFile(names), "go1.22.0\n");
}

TEST_F(IndexCacheTest, TheCopiesOfTheUrlsUsedLongestAgoAreDropped) {
  const auto url = [](int i) { return "http://127.0.0.1:1/" + std::to_string(i) + ".json"; };
  for (int i = 0; i < 4; ++i) {
    env_.Set("KELP_VERSION", url(i));
    ASSERT_TRUE(SaveIndexCache(Index("go1.21.0").data(), Index("go1.21.0").size()).ok());
    // Fetched i thousand seconds after the epoch: the first longest ago.
    const struct timespec when[2] = {{1000 * (i + 1), 0}, {1000 * (i + 1), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, config::IndexCachePath(url(i))->c_str(), when, 0), 0);
  }
  env_.Set("KELP_VERSION", url(4));
  ASSERT_TRUE(SaveIndexCache(Index("go1.22.0").data(), Index("go1.22.0").size()).ok());
  EXPECT_FALSE(testing::Exists(*config::IndexCachePath(url(0))));
  EXPECT_FALSE(testing::Exists(*config::IndexNamesPath(url(0))));
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(testing::Exists(*config::IndexCachePath(url(i))));
    EXPECT_TRUE(testing::Exists(*config::IndexNamesPath(url(i))));
  }
}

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
}  // namespace kelp::version
