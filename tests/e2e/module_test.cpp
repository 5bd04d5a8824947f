// The network module travels inside the executable: a copy of the program
// alone, or an installed tree, runs the network commands, and no module file
// lying beside the program or on the library path is ever loaded instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/mirror.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

// `kelp search` by the program at `kelp`, in the world's home, against its index.
ProcessResult Search(const std::string& kelp, const World& world) {
  auto env = world.HomeEnv();
  env["KELP_VERSION"] = world.mirror().url("/dl/index.json");
  return RunTarget({kelp, "search"}, env);
}

void ServeOneRelease(World& world) {
  world.mirror().AddFile("dl/index.json", IndexJson({{"go1.22.3", true, {IndexFile("go1.22.3", kOs, kArch)}}}));
}

TEST(NetworkModule, AnInstalledTreeIsTheProgramAlone) {
  KELP_POSIX_ONLY("installs the Linux build tree; kelp.exe ships alone in the release zip (tests/package)");
  TempDir prefix;
  World world;
  ServeOneRelease(world);
  const ProcessResult installed =
      RunProcess({KELP_CMAKE, "--install", BuildDir(), "--prefix", prefix.path()}, CleanEnv(prefix.path()));
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  EXPECT_FALSE(Exists(prefix / "lib/kelp"));
  const ProcessResult found = Search(prefix / "bin/kelp", world);
  EXPECT_EQ(found.exit_code, 0) << found.err;
  EXPECT_EQ(found.out.rfind("go1.22.3", 0), 0u) << found.out;
}

TEST(NetworkModule, ACopiedProgramWorksAloneAndIgnoresAModuleBesideIt) {
  TempDir dir;
  World world;
  ServeOneRelease(world);
  // kelp.exe links its network code in: no file beside it is ever loaded.
  const std::string program = dir / (kTargetWindows ? "kelp.exe" : "kelp");
  std::filesystem::copy_file(KelpBinary(), program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const ProcessResult alone = Search(program, world);
  EXPECT_EQ(alone.exit_code, 0) << alone.err;
  EXPECT_EQ(alone.out.rfind("go1.22.3", 0), 0u) << alone.out;

  WriteFile(dir / (kTargetWindows ? "kelp_net.dll" : "libkelp_net.so"), "not a module");
  const ProcessResult beside = Search(program, world);
  EXPECT_EQ(beside.exit_code, 0) << beside.err;
  EXPECT_EQ(beside.out, alone.out);
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string WithoutSanitizerLines(const std::string& text) {
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(start, 2, "==") != 0) kept += text.substr(start, end - start);
    start = end;
  }
  return kept;
}

// Whatever keeps the image out of memory, a module planted beside a copy of
// the program and on the library path never runs: a soft file size limit is
// raised for the copy, and a hard one, or a system without /proc, ends the
// run in one line that says why.
TEST(NetworkModule, OnlyTheModuleInsideTheProgramRuns) {
  KELP_POSIX_ONLY("the module's image, ulimit -f and /proc are Linux's; kelp.exe links its network code in");
  TempDir dir;
  World world;
  ServeOneRelease(world);
  std::filesystem::copy_file(KelpBinary(), dir / "kelp");
  std::filesystem::permissions(dir / "kelp", std::filesystem::perms::owner_all);
  std::filesystem::copy_file(BuildDir() + "/module_fixture/libkelp_planted_module.so", dir / "libkelp_net.so");
  auto env = world.HomeEnv();
  env["KELP_VERSION"] = world.mirror().url("/dl/index.json");
  env["KELP_PLANTED_MARK"] = dir / "planted";
  env["LD_LIBRARY_PATH"] = dir.path();
  const std::string search = "exec " + Quoted(dir / "kelp") + " search";
  // Root in a mount namespace of its own can take /proc away from one run.
  const bool can_unmount = RunBash("unshare --mount --propagation private true", env).exit_code == 0;

  struct Case {
    std::string name;
    std::string script;
    int exit_code;
    std::string says;
  };
  // The runs that fail come first: with a cached index, search would fall back to it.
  std::vector<Case> cases = {
      {"a hard limit", "ulimit -f 500 && " + search, 1, "over the hard file size limit (ulimit -f) of 500 KiB"},
  };
  if (can_unmount)
    cases.push_back({"no /proc",
                     "unshare --mount --propagation private bash -c " + Quoted("umount -l /proc && " + search), 1,
                     "/proc is not mounted"});
  else
    std::cout << "the run without /proc is skipped: no mount namespace here\n";
  cases.push_back({"a soft limit", "ulimit -S -f 500 && " + search, 0, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run_env = env;
    // The sanitizers' own warnings without /proc are no line of kelp's.
    run_env["ASAN_OPTIONS"] = "detect_leaks=0";
    const ProcessResult run = RunBash(c.script, run_env);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.exit_code == 0) {
      EXPECT_EQ(run.out.rfind("go1.22.3", 0), 0u) << run.out;
    } else {
      EXPECT_TRUE(IsOneLine(WithoutSanitizerLines(run.err))) << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_FALSE(Exists(dir / "planted")) << "the planted module ran";
  }
}

}  // namespace
}  // namespace kelp::testing
