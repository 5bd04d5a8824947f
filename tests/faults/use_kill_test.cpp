// `kelp use` killed with SIGKILL at random moments: the link to the version
// in use is replaced by a rename, so after every kill it names the old
// version or the new one, never nothing or a half-made link.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/faults/background.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

constexpr uint64_t kDefaultSeed = 20240612;
constexpr int kTrials = 24;

uint64_t Seed() {
  const char* text = std::getenv("KELP_FAULT_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : kDefaultSeed;
}

std::string LinkTarget(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

bool ConfigNames(const World& world, const std::string& use) {
  return ReadFile(world.ConfigFile()).find("use = '" + use + "'") != std::string::npos;
}

// The time from `use` written to the link replaced in one run that is left
// alone: the kills are spread over eight times that, so that they land before,
// during and after the switch on a fast disk and a slow one alike.
std::chrono::microseconds SwitchTime(const World& world, const std::string& link, const std::string& next) {
  Background run({"-s", "use", next}, world.HomeEnv(), world.Home() + "/calibrate");
  (void)run.AwaitMoment([&] { return ConfigNames(world, next); });
  const auto written = std::chrono::steady_clock::now();
  (void)run.AwaitMoment([&] { return LinkTarget(link) == "store/" + next; });
  const auto switched = std::chrono::steady_clock::now();
  run.Wait();
  return std::chrono::duration_cast<std::chrono::microseconds>(switched - written);
}

TEST(UseKillTest, TheLinkIsAlwaysTheOldOrTheNewVersion) {
  World world;
  world.Record({"go1.21.0", "go1.22.3"});
  const std::string link = world.Root() + "/current";
  const auto window = SwitchTime(world, link, "go1.22.3");
  ASSERT_EQ(RunKelp({"-s", "use", "go1.21.0"}, world.HomeEnv()).exit_code, 0);
  const uint64_t seed = Seed();
  std::printf("use kill trials use seed %llu; KELP_FAULT_SEED=<seed> replays them\n",
              static_cast<unsigned long long>(seed));
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> delay(0, static_cast<int>(8 * window.count()) + 200);
  int killed = 0;
  int switched = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::string old_target = LinkTarget(link);
    const std::string next = old_target == "store/go1.21.0" ? "go1.22.3" : "go1.21.0";
    const int delay_us = delay(random);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", kill after " + std::to_string(delay_us) + " us");
    Background run({"-s", "use", next}, world.HomeEnv(), world.Home() + "/run");
    if (run.AwaitMoment([&] { return ConfigNames(world, next); }))
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    run.Kill();
    if (!run.EndedByItself()) ++killed;
    const std::string target = LinkTarget(link);
    if (target != old_target) ++switched;
    EXPECT_TRUE(target == old_target || target == "store/" + next) << "current links to '" << target << "'";
  }
  std::printf("%d of %d runs were killed before their end; %d switched the link (switch time %lld us)\n", killed,
              kTrials, switched, static_cast<long long>(window.count()));
  EXPECT_GT(killed, 0) << "no kill came after use was written and before the run's end";
  // A later run finds the link and whatever a killed run left, and ends clean.
  ASSERT_EQ(RunKelp({"-s", "use", "go1.22.3"}, world.HomeEnv()).exit_code, 0);
  EXPECT_EQ(LinkTarget(link), "store/go1.22.3");
  for (const auto& entry : std::filesystem::directory_iterator(world.Root()))
    EXPECT_EQ(entry.path().filename().string().find(".current.tmp-"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace kelp::testing
