#include "core/version/index_cache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "core/config/root_paths.hpp"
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
    IndexCacheUpdate update(index.size());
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
