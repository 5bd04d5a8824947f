// The network module is found beside the executable in a build tree and
// under lib/kelp in an installed tree; without it the commands that need it
// fail with one line naming the file, and the others still work.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/mirror.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::testing {
namespace {

ProcessResult Search(const std::string& kelp, const Mirror& mirror, const std::string& home) {
  auto env = CleanEnv(home);
  env["KELP_VERSION"] = mirror.url("/dl/index.json");
  return RunProcess({kelp, "search"}, env);
}

TEST(NetworkModule, AnInstalledTreeFindsItsModule) {
  TempDir prefix;
  Mirror mirror;
  mirror.AddFile("dl/index.json", IndexJson({{"go1.22.3", true, {IndexFile("go1.22.3", "linux", "amd64")}}}));
  const ProcessResult installed =
      RunProcess({KELP_CMAKE, "--install", KELP_BUILD_DIR, "--prefix", prefix.path()}, CleanEnv(prefix.path()));
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  ASSERT_TRUE(Exists(prefix / "lib/kelp/libkelp_net.so"));
  const ProcessResult found = Search(prefix / "bin/kelp", mirror, prefix / "home");
  EXPECT_EQ(found.exit_code, 0) << found.err;
  EXPECT_EQ(found.out.rfind("go1.22.3", 0), 0u) << found.out;
}

TEST(NetworkModule, AMissingModuleIsOneLineNamingTheFile) {
  TempDir dir;
  Mirror mirror;
  std::filesystem::copy_file(KELP_BINARY, dir / "kelp");
  std::filesystem::permissions(dir / "kelp", std::filesystem::perms::owner_all);
  const ProcessResult failed = Search(dir / "kelp", mirror, dir / "home");
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("libkelp_net.so"), std::string::npos) << failed.err;
  EXPECT_EQ(failed.err.find('\n'), failed.err.size() - 1) << failed.err;
  EXPECT_EQ(RunProcess({dir / "kelp", "version"}, CleanEnv(dir / "home")).exit_code, 0);
}

}  // namespace
}  // namespace kelp::testing
