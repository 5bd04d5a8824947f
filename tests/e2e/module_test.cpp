// The network module travels inside the executable: a copy of the program
// alone, or an installed tree, runs the network commands, and a module file
// lying beside the program is not the one it loads.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/mirror.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

// `kelp search` by the program at `kelp`, in the world's home, against its index.
ProcessResult Search(const std::string& kelp, const World& world) {
  auto env = world.HomeEnv();
  env["KELP_VERSION"] = world.mirror().url("/dl/index.json");
  return RunProcess({kelp, "search"}, env);
}

void ServeOneRelease(World& world) {
  world.mirror().AddFile("dl/index.json", IndexJson({{"go1.22.3", true, {IndexFile("go1.22.3", kOs, kArch)}}}));
}

TEST(NetworkModule, AnInstalledTreeIsTheProgramAlone) {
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
  std::filesystem::copy_file(KelpBinary(), dir / "kelp");
  std::filesystem::permissions(dir / "kelp", std::filesystem::perms::owner_all);
  const ProcessResult alone = Search(dir / "kelp", world);
  EXPECT_EQ(alone.exit_code, 0) << alone.err;
  EXPECT_EQ(alone.out.rfind("go1.22.3", 0), 0u) << alone.out;

  WriteFile(dir / "libkelp_net.so", "not a module");
  const ProcessResult beside = Search(dir / "kelp", world);
  EXPECT_EQ(beside.exit_code, 0) << beside.err;
  EXPECT_EQ(beside.out, alone.out);
}

}  // namespace
}  // namespace kelp::testing
