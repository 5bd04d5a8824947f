// A real Go toolchain, installed and used as a user would: the machine's
// current Go, and Debian's Go 1.19 with the old layout (pkg/*.a, deep paths),
// each packed like its upstream release and served by the local mirror.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/go_release.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

class RealToolchain : public ::testing::TestWithParam<GoTree> {};

TEST_P(RealToolchain, InstallUseRunUninstallPurge) {
  KELP_REAL_GO_OR_SKIP(release, GetParam());
  const std::string& version = release.version;
  World world;
  PublishUnderNames(world, release, {version});
  const TempDir& scratch = world.scratch();
  WriteFile(scratch / "hello/main.go",
            "package main\n\nimport \"fmt\"\n\nfunc main() { fmt.Println(\"hello from kelp\") }\n");

  auto env = world.Env();
  env["PATH"] = BuildDir() + ":/usr/bin:/bin";
  env["GOCACHE"] = scratch / "gocache";
  env["GOTOOLCHAIN"] = "local";
  env["GOPROXY"] = "off";
  const ProcessResult used = RunBash(
      "set -e\n"
      "kelp install " +
          version.substr(2) +
          " --use > /dev/null\n"
          "eval \"$(kelp profile --shell bash)\"\n"
          "go version\n"
          "cd '" +
          (scratch / "hello") + "' && go run main.go\n",
      env);
  ASSERT_EQ(used.exit_code, 0) << used.out << used.err;
  EXPECT_EQ(used.out, "go version " + version + " " + kGoPlatform + "\nhello from kelp\n");

  const ProcessResult removed = RunBash(
      "set -e\nkelp -s uninstall " + version + "\nkelp -s install " + version.substr(2) + "\nkelp purge\nkelp list\n",
      env);
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.out, "Purged versions 1\n");
}

INSTANTIATE_TEST_SUITE_P(Trees, RealToolchain, ::testing::Values(GoTree::kMachine, GoTree::kDebian),
                         [](const ::testing::TestParamInfo<GoTree>& tree) {
                           return tree.param == GoTree::kMachine ? "Current" : "Debian119";
                         });

}  // namespace
}  // namespace kelp::testing
