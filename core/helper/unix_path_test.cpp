/*
 * Checks the conversion of Windows paths to the Git Bash form, and the split of the volume name,
 * against tables of inputs and results. A flag picks the path rules, so the Windows tables run on
 * any system; only the last check of ToUnixPath depends on the platform the test is built for.
 * Each row carries its reason, which SCOPED_TRACE prints beside a failing path.
 */
#include "core/helper/unix_path.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/platform.hpp"

namespace kelp::helper {
namespace {

struct Case {
  std::string path;
  std::string want;
  std::string why;
};

TEST(UnixPathTest, WindowsRules) {
  // In the third row the volume is c: and the rest \a\..\b\x cleans to /b/x, which gives /c/b/x. A
  // UNC volume has no colon to drop: it gets a slash in front and keeps its own back slashes,
  // while those behind it are turned.
  const std::vector<Case> cases = {
      {R"(D:\Go Versions\x)", "/d/Go Versions/x", "drive letter lowered, back slashes turned"},
      {"C:", "/c", "a bare drive"},
      {R"(c:\a\..\b\x)", "/c/b/x", "the rest is cleaned"},
      {R"(C:\)", "/c", "a drive root loses its trailing slash"},
      {"C:/Users/me/", "/c/Users/me", "forward slashes are kept, trailing one cleaned"},
      {R"(relative\dir)", R"(relative\dir)", "no volume: unchanged, back slashes included"},
      {R"(\rooted\dir)", R"(\rooted\dir)", "no volume behind a single slash"},
      {"/c/already", "/c/already", "a POSIX path has no volume"},
      {R"(\\server\share\x)", R"(/\\server\share/x)", "a UNC volume is only lowered, never turned"},
      {R"(\\Server\Share)", R"(/\\server\share)", "a UNC volume alone"},
      {"", "", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + ": " + c.why);
    EXPECT_EQ(ToUnixPathOn(c.path, true), c.want);
  }
}

TEST(UnixPathTest, WindowsVolumeName) {
  const std::vector<Case> cases = {
      {R"(C:\x)", "C:", "drive letter"},
      {"c:", "c:", "bare drive"},
      {R"(1:\x)", "", "a digit is no drive letter"},
      {R"(\\server\share\x\y)", R"(\\server\share)", "UNC host and share"},
      {R"(\\server)", R"(\\server)", "a UNC host without share is all volume"},
      {R"(\\.\C:\x)", R"(\\.\C:)", "DOS device path"},
      {R"(\\?\UNC\host\share\x)", R"(\\?\UNC\host\share)", "DOS device path to a UNC"},
      {R"(\x)", "", "a single slash"},
      {"", "", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + ": " + c.why);
    EXPECT_EQ(VolumeName(c.path, true), c.want);
  }
}

TEST(UnixPathTest, OtherSystemsHaveNoVolume) {
  for (const std::string path : {R"(C:\Users\me)", "/home/me/.kelp/store/go1.22.3", R"(\\server\share\x)"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(VolumeName(path, false), "");
    EXPECT_EQ(ToUnixPathOn(path, false), path);
    // A Windows build converts the first and last of these paths, so only other systems can expect
    // them back unchanged.
    if (!platform::kIsWindows) {
      EXPECT_EQ(ToUnixPath(path), path);
    }
  }
}

}  // namespace
}  // namespace kelp::helper
