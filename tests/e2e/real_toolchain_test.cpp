// A real Go toolchain, installed and used as a user would: Debian's Go packed
// like an upstream release and served by the local mirror.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/go_release.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

TEST(RealToolchain, InstallUseRunUninstallPurge) {
  if (!HaveDebianGo()) GTEST_SKIP() << "no Debian Go at /usr/lib/go-1.19 (scripts/setup installs it)";
  const GoRelease release = DebianGoRelease();
  const std::string& version = release.version;
  World world;
  PublishUnderNames(world, release, {version});
  const TempDir& scratch = world.scratch();
  WriteFile(scratch / "hello/main.go",
            "package main\n\nimport \"fmt\"\n\nfunc main() { fmt.Println(\"hello from kelp\") }\n");

  auto env = world.Env();
  env["PATH"] = BuildDir() + ":/usr/bin:/bin";
  const ProcessResult used = RunBash(
      "set -e\n"
      "kelp install " +
          version.substr(2) +
          " --use > /dev/null\n"
          "eval \"$(kelp profile --shell bash)\"\n"
          "go version\n"
          "cd '" +
          (scratch / "hello") + "' && GOCACHE='" + (scratch / "gocache") + "' GO111MODULE=off go run main.go\n",
      env);
  ASSERT_EQ(used.exit_code, 0) << used.out << used.err;
  EXPECT_EQ(used.out, "go version " + version + " " + kGoPlatform + "\nhello from kelp\n");

  const ProcessResult removed = RunBash(
      "set -e\nkelp -s uninstall " + version + "\nkelp -s install " + version.substr(2) + "\nkelp purge\nkelp list\n",
      env);
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.out, "Purged versions 1\n");
}

}  // namespace
}  // namespace kelp::testing
