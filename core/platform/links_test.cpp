/*
 * Checks the link, launcher, program name and environment rules for Windows and for other systems.
 * The system is a plain argument, so both sets of rules run on every build, and nothing is created
 * on disk. Two of the tests walk a table whose last column says what the row shows.
 */
#include "core/platform/links.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kelp::platform {
namespace {

TEST(PlatformLinks, CurrentLinkPlansInOrder) {
  struct Case {
    bool windows;
    std::string root;
    std::vector<LinkPlan> want;
    std::string why;
  };
  // The Windows rows fix the order as well as the text: the junction comes before the symbolic
  // link. "D:\" already ends in a separator, so the store's name follows it directly.
  const std::vector<Case> cases = {
      {false, "/home/me/.kelp", {{LinkKind::kSymlink, "store/go1.22.3"}}, "relative outside Windows"},
      {true,
       "C:\\Users\\me\\.kelp",
       {{LinkKind::kJunction, "C:\\Users\\me\\.kelp\\store\\go1.22.3"}, {LinkKind::kSymlink, "store\\go1.22.3"}},
       "a junction holds an absolute path; the symbolic link after it a relative one"},
      {true,
       "D:\\",
       {{LinkKind::kJunction, "D:\\store\\go1.22.3"}, {LinkKind::kSymlink, "store\\go1.22.3"}},
       "a drive root adds no second separator"},
  };
  for (const Case& c : cases) {
    // Adds the row's reason to a failure reported inside this pass of the loop.
    SCOPED_TRACE(c.why);
    const std::vector<LinkPlan> plans = CurrentLinkPlans(c.windows, c.root, "store", "go1.22.3");
    // ASSERT ends the test on a wrong count, so the loop below cannot index past the end of want.
    ASSERT_EQ(plans.size(), c.want.size());
    for (size_t i = 0; i < plans.size(); ++i) {
      EXPECT_EQ(plans[i].kind, c.want[i].kind);
      EXPECT_EQ(plans[i].target, c.want[i].target);
    }
  }
}

TEST(PlatformLinks, Launchers) {
  EXPECT_EQ(LauncherName(false, "go1.22.3"), "go1.22.3");
  EXPECT_EQ(LauncherName(true, "go1.22.3"), "go1.22.3.cmd");
  // The quote in o'neil has to close the quoted text, appear escaped and open it again, or sh
  // would end the path there.
  EXPECT_EQ(LauncherText(false, "/home/o'neil/.kelp/store/go1.22.3/go"),
            "#!/bin/sh\nexport GOROOT='/home/o'\\''neil/.kelp/store/go1.22.3/go'; exec \"$GOROOT/bin/go\" \"$@\"\n");
  // The root is written twice, and its percent sign must be doubled in both places.
  EXPECT_EQ(LauncherText(true, "C:\\Users\\100%\\.kelp\\store\\go1.22.3\\go"),
            "@setlocal DisableDelayedExpansion\r\n"
            "@set \"GOROOT=C:\\Users\\100%%\\.kelp\\store\\go1.22.3\\go\"\r\n"
            "@\"C:\\Users\\100%%\\.kelp\\store\\go1.22.3\\go\\bin\\go.exe\" %*\r\n");
  EXPECT_EQ(LauncherText(true, "C:/Users/me/.kelp/store/go1.22.3/go"),
            "@setlocal DisableDelayedExpansion\r\n@set \"GOROOT=C:\\Users\\me\\.kelp\\store\\go1.22.3\\go\"\r\n"
            "@\"C:\\Users\\me\\.kelp\\store\\go1.22.3\\go\\bin\\go.exe\" %*\r\n")
      << "Windows is handed back slashes";
}

TEST(ProgramNames, WindowsCompletesANameWithPathext) {
  // The extension is what follows the last dot: "go1.22.3" yields ".3", which is in no list, so
  // the listed extensions are added. "go.exe" matches ".EXE" and stays whole. Added extensions
  // keep the case of the list, hence "go.EXE".
  struct Case {
    bool windows;
    std::string name;
    const char* pathext;
    std::vector<std::string> want;
    std::string why;
  } cases[] = {
      {false, "go", nullptr, {"go"}, "POSIX runs the name itself"},
      {false, "go.exe", nullptr, {"go.exe"}, "POSIX has no extensions"},
      {true, "go", nullptr, {"go.COM", "go.EXE", "go.BAT", "go.CMD"}, "the default list"},
      {true, "go1.22.3", ".EXE;.CMD", {"go1.22.3.EXE", "go1.22.3.CMD"}, "a release name's dots are no extension"},
      {true, "go.exe", ".COM;.EXE", {"go.exe"}, "a known extension in any case"},
      {true, "gofmt", ";.EXE;;", {"gofmt.EXE"}, "empty entries skipped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ProgramNames(c.windows, c.name, c.pathext), c.want);
  }
}

TEST(SetsVariable, WindowsNamesIgnoreCase) {
  EXPECT_TRUE(SetsVariable(false, "PATH=/bin", "PATH"));
  EXPECT_FALSE(SetsVariable(false, "Path=/bin", "PATH"));
  EXPECT_TRUE(SetsVariable(true, "Path=C:\\bin", "PATH"));
  // A longer name that begins with PATH must not match: the character after the first four is E,
  // not an equals sign.
  EXPECT_FALSE(SetsVariable(true, "PATHEXT=.EXE", "PATH"));
  // Without an equals sign the text is no entry, even when the name is right.
  EXPECT_FALSE(SetsVariable(true, "PATH", "PATH"));
}

}  // namespace
}  // namespace kelp::platform
