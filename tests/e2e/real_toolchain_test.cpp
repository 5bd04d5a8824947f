// A real Go toolchain, installed and used as a user would: the machine's
// current Go, and Debian's Go 1.19 with the old layout (pkg/*.a, deep paths),
// each packed like its upstream release and served by the local mirror.
// kelp.exe installs the Windows zip and cmd.exe runs its go.exe.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/go_release.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

class RealToolchain : public ::testing::TestWithParam<GoTree> {};

// install --use, the cmd lines of profile called, then go version, where
// go env GOROOT leads and a program built and run, all through cmd.exe.
ProcessResult UseThroughCmd(const World& world, const std::string& version, std::map<std::string, std::string> env) {
  env["GOCACHE"] = WindowsPath(env["GOCACHE"]);
  // The go command works in %TEMP%, which Wine puts in the profile: the home.
  std::filesystem::create_directories(world.Home() + "/Temp");
  const std::string kelp = "\"" + WindowsPath(KelpBinary()) + "\"";
  const std::string lines = world.Home() + "/kelp-lines.cmd";
  // Each step on a line of its own, its status checked on the next: Wine's
  // cmd left the batch file with status 1 at "kelp ... || exit /b 1" though
  // kelp had succeeded.
  const std::string check = "\r\nif errorlevel 1 exit /b 1\r\n";
  WriteFile(world.Home() + "/use.cmd",
            "@echo off\r\n" + kelp + " -s install " + version.substr(2) + " --use" + check + kelp +
                " profile --shell cmd > \"" + WindowsPath(lines) + "\"" + check + "call \"" + WindowsPath(lines) +
                "\"\r\ngo version" + check + "go env GOROOT" + check + "cd /d \"" +
                WindowsPath(world.scratch() / "hello") + "\"" + check + "go run main.go\r\n");
  return RunTarget({"cmd", "/c", WindowsPath(world.Home() + "/use.cmd")}, env);
}

TEST_P(RealToolchain, InstallUseRunUninstallPurge) {
  KELP_RUNNABLE_GO_OR_SKIP(GetParam());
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
  if (kTargetWindows) {
    const ProcessResult used = UseThroughCmd(world, version, env);
    ASSERT_EQ(used.exit_code, 0) << used.out << used.err;
    std::string goroot = world.Shown(world.VersionDir(version) + "/go");
    for (char& c : goroot)
      if (c == '/') c = '\\';
    EXPECT_EQ(used.out, "go version " + version + " " + kGoPlatform + "\n" + goroot + "\nhello from kelp\n");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-s", "uninstall", version}, {"-s", "install", version.substr(2)}}) {
      const ProcessResult step = RunKelp(args, env);
      ASSERT_EQ(step.exit_code, 0) << step.err;
    }
    EXPECT_EQ(RunKelp({"purge"}, env).out, "Purged versions 1\n");
    EXPECT_EQ(RunKelp({"list"}, env).out, "");
    return;
  }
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
