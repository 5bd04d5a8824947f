#include "core/version/index_cache.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/layout/root_paths.hpp"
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

// A save of the bytes already cached only moves the file's time, which is
// the fetch time; other bytes replace the file.
TEST(IndexCacheTest, SavingTheSameBytesAgainOnlyMovesTheFetchTime) {
  TempDir home;
  ScopedEnv env;
  env.Set("HOME", home.path());
  for (const char* name : {"KELP_INSTALL", "SUDO_USER"}) env.Unset(name);
  auto path = layout::IndexCachePath();
  ASSERT_TRUE(path.ok()) << path.error().Text();
  // Larger than the pieces the comparison reads, the difference at the end.
  const std::string index = "[" + std::string(200 * 1024, ' ') + "{\"version\": \"go1.22.3\"}]";
  ASSERT_TRUE(SaveIndexCache(index.data(), index.size()).ok());
  const struct timespec long_ago[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path->c_str(), long_ago, 0), 0);
  const ino_t first = StatOf(*path).st_ino;

  ASSERT_TRUE(SaveIndexCache(index.data(), index.size()).ok());
  EXPECT_EQ(StatOf(*path).st_ino, first) << "not rewritten";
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
