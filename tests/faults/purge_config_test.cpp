// `kelp purge` beside a settings write that is still running: the write's
// temporary of config.toml is its own until its rename, so purge may remove
// such a temporary only once it holds the settings' lock itself.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/helper/file_lock.hpp"
#include "tests/faults/background.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

// True when some process waits in flock for the file with this inode: the
// kernel's own record, so that the test needs no guess at how long purge takes.
bool SomeoneWaitsFor(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string suffix = ":" + std::to_string(inode);
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> FLOCK") == std::string::npos) continue;
    if (line.find(suffix + " ") != std::string::npos) return true;
  }
  return false;
}

TEST(PurgeConfigTest, LiveSettingsTemporaryStaysUntilTheLockIsFree) {
  // Roots that purge clears with no `use` to clear, so that it does not take
  // the settings' lock before it sweeps: one apart from the configuration
  // directory, and the configuration directory itself.
  struct Case {
    const char* name;
    bool root_is_config_dir;
  } cases[] = {{"root apart", false}, {"root in the configuration directory", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    auto env = world.HomeEnv();
    std::filesystem::create_directories(world.Root());
    // KELP_INSTALL names a root that the settings do not: `use` is not its.
    env["KELP_INSTALL"] = c.root_is_config_dir ? world.Root() : world.Home() + "/other-root";
    WriteFile(world.ConfigFile(), "install = '" + world.Home() + "/configured-root'\n");
    const std::string temporary = world.Root() + "/.config.toml.tmp-Ab12xZ";
    WriteFile(temporary, "proxy = 'http://user:secret@127.0.0.1:1'\n");

    // This test stands in for a writer between its temporary and its rename.
    const std::string lock_path = world.ConfigFile() + ".lock";
    auto lock = std::make_optional(helper::FileLock::Acquire(lock_path));
    ASSERT_TRUE(lock->ok()) << lock->error().Text();
    struct stat info {};
    ASSERT_EQ(::stat(lock_path.c_str(), &info), 0);

    Background purge({"-s", "purge"}, env, world.Home() + "/purge");
    const bool waits = purge.AwaitMoment([&] { return SomeoneWaitsFor(info.st_ino); });
    EXPECT_TRUE(std::filesystem::exists(temporary)) << "purge removed a live write's temporary";
    EXPECT_TRUE(waits) << "purge ended without waiting for the settings' lock";

    // With the writer gone (killed before its rename), the temporary is a
    // leftover, and its copy of the proxy password goes.
    lock.reset();
    EXPECT_EQ(purge.Wait(), 0) << ReadFile(world.Home() + "/purge.err");
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_TRUE(std::filesystem::exists(world.ConfigFile()));
  }
}

// Purges let loose on one home among settings writes: each write must find
// its temporary where it left it, whichever run goes first.
TEST(PurgeConfigTest, PurgesAmongSettingsWritesLoseNoWrite) {
  constexpr int kRounds = 12;
  constexpr int kWriters = 6;
  World world;
  const auto env = world.HomeEnv();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    StartGate gate;
    std::vector<std::unique_ptr<Background>> runs;
    const std::string log = world.Home() + "/run-" + std::to_string(round) + "-";
    runs.push_back(std::make_unique<Background>(std::vector<std::string>{"-s", "purge"}, env, log + "purge", &gate));
    const std::string mirror = "http://127.0.0.1:1/mirror-" + std::to_string(round) + "/";
    for (int i = 0; i < kWriters; ++i)
      runs.push_back(std::make_unique<Background>(std::vector<std::string>{"-s", "config", "-w", "mirror=" + mirror},
                                                  env, log + std::to_string(i), &gate));
    gate.Open();
    for (size_t i = 0; i < runs.size(); ++i)
      EXPECT_EQ(runs[i]->Wait(), 0) << ReadFile(log + (i == 0 ? std::string("purge") : std::to_string(i - 1)) + ".err");
    EXPECT_NE(ReadFile(world.ConfigFile()).find(mirror), std::string::npos);
  }
}

}  // namespace
}  // namespace kelp::testing
