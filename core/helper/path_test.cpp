#include "core/helper/path.hpp"

#include <gtest/gtest.h>

namespace kelp::helper {
namespace {

TEST(CleanPath, FollowsSlashPathRules) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {"/", "/"},
      {"a//b", "a/b"},
      {"a/./b/", "a/b"},
      {"a/../b", "b"},
      {"/../x", "/x"},
      {"../a/../../b", "../../b"},
      {"/c/a/../b/x", "/c/b/x"},
      {"./", "."},
      // Names that only start like "." or ".." are kept as they are.
      {".", "."},
      {"..", ".."},
      {"a/..", "."},
      {"/a/b/.", "/a/b"},
      {".a/..b/...", ".a/..b/..."},
      {"/a/b", "/a/b"},
      {"a", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanPath(c.in), c.want);
  }
}

TEST(JoinPath, AbsoluteRightSideStaysUnderTheLeft) {
  EXPECT_EQ(JoinPath("/root/store", "/etc/x"), "/root/store/etc/x");
  EXPECT_EQ(JoinPath("/root", "go/bin/go"), "/root/go/bin/go");
  EXPECT_EQ(JoinPath("", "a"), "a");
}

TEST(IsWithin, RejectsClimbingAndSiblingPrefixes) {
  EXPECT_TRUE(IsWithin("/t", "/t"));
  EXPECT_TRUE(IsWithin("/t", "/t/a"));
  EXPECT_FALSE(IsWithin("/t", "/tx"));
  EXPECT_FALSE(IsWithin("/t", "/"));
  EXPECT_FALSE(IsWithin("/t", "/etc/passwd"));
}

TEST(IsAbsolutePath, FollowsEachSystemsRule) {
  struct Case {
    bool windows;
    std::string path;
    bool want;
  } cases[] = {
      {false, "/home/me", true},
      {false, "home/me", false},
      {false, "C:/Users", false},
      {true, "C:/Users/me", true},
      {true, "c:\\Users\\me", true},
      {true, "C:Users", false},
      {true, "//server/share/x", true},
      {true, "\\\\server\\x", true},
      {true, "/Users/me", false},
      {true, "Users\\me", false},
      {true, "", false},
      {true, "///x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.windows ? "windows: " : "posix: ") + c.path);
    EXPECT_EQ(IsAbsolutePathOn(c.windows, c.path), c.want);
  }
}

TEST(WindowsNameProblem, DevicesStreamsAndTrailingDotsOrSpaces) {
  const struct {
    std::string path, want, why;
  } cases[] = {
      {"C:/Users/me/.kelp", "", "an ordinary root"},
      {"C:\\Users\\me\\kelp.d\\x", "", "back slashes and a dot inside"},
      {"C:/Users/me/console", "", "a device name only as the whole name"},
      {"C:/Users/COM0/x", "", "COM0 is no device"},
      {"C:/Users/CON", "CON is a device name", "the console"},
      {"C:/nul.txt/kelp", "nul.txt is a device name", "with an extension"},
      {"C:/x/Lpt9 .kelp", "Lpt9 .kelp is a device name", "any case, a space before the dot"},
      {"C:/x/com1", "com1 is a device name", "COM1 to COM9"},
      {"C:/x/aux", "aux is a device name", "AUX"},
      {"C:/a:ads/x", "a:ads names an alternate data stream", "a colon after the drive"},
      {"C:/x/kelp.", "\"kelp.\" ends in a dot, which Windows drops", "a trailing dot"},
      {"C:/x/kelp /y", "\"kelp \" ends in a space, which Windows drops", "a trailing space"},
      {"//server/share/kelp", "", "a share's path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(WindowsNameProblem(c.path), c.want);
  }
}

TEST(DirNameBaseName, SplitAtTheLastSlash) {
  EXPECT_EQ(DirName("/a/b/c.toml"), "/a/b");
  EXPECT_EQ(DirName("c.toml"), ".");
  EXPECT_EQ(DirName("/c"), "/");
  EXPECT_EQ(BaseName("/a/b/c.tar.gz"), "c.tar.gz");
}

}  // namespace
}  // namespace kelp::helper
