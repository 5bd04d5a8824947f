// Every command that changes the store, stopped by SIGKILL, SIGINT, SIGTERM
// or SIGHUP at moments that the files on disk reveal, and at a random delay
// after them. After every stop the store is sound (each record has its
// complete tree, or in the moment between the rename and the record, that
// tree under a trash name); after the same command runs again it is settled
// (no trash, no claim, no unrecorded tree) and the command's result holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "tests/faults/background.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

constexpr uint64_t kDefaultSeed = 20261221;
// Each trial runs kelp eight times; one per signal and moment keeps the
// suite quick on a small machine, and the seed varies the delays.
constexpr int kTrialsPerSignal = 1;
constexpr const char* kVersion = "go1.22.3";  // big: its removal takes measurable time
constexpr const char* kKept = "go1.21.0";     // installed and in use before every trial

uint64_t Seed() {
  const char* text = std::getenv("KELP_FAULT_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : kDefaultSeed;
}

enum class Start { kInstalled, kCached };  // kVersion installed, or only its archive cached

// A moment in one command's run, told from the disk.
struct Moment {
  const char* name;
  std::function<bool(const World&)> reached;
  int max_delay_us;
};

bool Records(const World& world, const std::string& version) {
  return ReadBytes(world.StoreFile()).find(version) != std::string::npos;
}

bool Uses(const World& world, const std::string& version) {
  return ReadBytes(world.ConfigFile()).find("use = '" + version + "'") != std::string::npos;
}

const Moment kRunStarted{"RunStarted", [](const World&) { return true; }, 30000};
const Moment kTreeSetAside{"TreeSetAside", [](const World& world) { return !Exists(world.VersionDir(kVersion)); },
                           2000};
const Moment kRecordDropped{"RecordDropped", [](const World& world) { return !Records(world, kVersion); }, 8000};

struct Command {
  const char* name;
  std::vector<std::string> args;
  Start start;
  std::vector<Moment> moments;
  // What holds once the same command has run again after the stop.
  std::function<void(const World&)> check_result;
};

void ExpectUninstalled(const World& world) {
  const World::State state = world.ReadState();
  EXPECT_EQ(state.records.count(kVersion), 0u);
  EXPECT_EQ(state.records.count(kKept), 1u) << "the other version lost its record";
  EXPECT_FALSE(Exists(world.VersionDir(kVersion)));
}

void ExpectPurged(const World& world) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(world.Root())) {
    const std::string name = entry.path().filename();
    if (name != "config.toml" && name != "config.toml.lock" && name != "store.toml.lock") left.push_back(name);
  }
  // The checks' own reads make store.toml again, empty.
  if (ReadBytes(world.StoreFile()).empty()) std::erase(left, "store.toml");
  EXPECT_EQ(Joined(left), "") << "purge left these of kelp's";
  EXPECT_EQ(world.ReadState().use, "");
}

void ExpectInUse(const World& world) {
  EXPECT_EQ(world.ReadState().use, kVersion);
  std::error_code ec;
  EXPECT_EQ(std::filesystem::read_symlink(world.Root() + "/current", ec).string(), std::string("store/") + kVersion);
}

void ExpectInstalled(const World& world) { EXPECT_EQ(world.ReadState().records.count(kVersion), 1u); }

const Command kCommands[] = {
    {"Uninstall",
     {"uninstall", kVersion},
     Start::kInstalled,
     {kRunStarted, kTreeSetAside, kRecordDropped},
     ExpectUninstalled},
    {"Purge",
     {"purge"},
     Start::kInstalled,
     {kRunStarted,
      kTreeSetAside,
      {"StoreFileGone", [](const World& world) { return !Exists(world.StoreFile()); }, 8000}},
     ExpectPurged},
    {"Use",
     {"use", kVersion},
     Start::kInstalled,
     {{"RunStarted", [](const World&) { return true; }, 4000},
      {"ConfigWritten", [](const World& world) { return Uses(world, kVersion); }, 1000}},
     ExpectInUse},
    // Install's last step: the tree takes its final name, then the record.
    {"InstallLastStep",
     {"install", kVersion},
     Start::kCached,
     {{"TreeInPlace", [](const World& world) { return Exists(world.VersionDir(kVersion)); }, 3000},
      {"Recorded", [](const World& world) { return Records(world, kVersion); }, 3000}},
     ExpectInstalled},
};

void PrintTo(const Command& command, std::ostream* out) { *out << command.name; }

const std::pair<int, const char*> kSignals[] = {
    {SIGKILL, "SIGKILL"}, {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

// How a stopped run ended, and what it left: the old state or the new one.
std::string Outcome(const World& world, const Command& command, bool reached, int exit_code) {
  std::string ended = !reached ? "ran to its end" : exit_code < 0 ? "killed" : "exit " + std::to_string(exit_code);
  const World::State state = world.ReadState();
  const bool old_state = command.start == Start::kCached      ? state.records.count(kVersion) == 0
                         : std::string(command.name) == "Use" ? state.use != kVersion
                                                              : state.records.count(kVersion) != 0;
  return ended + (old_state ? ", old state" : ", new state");
}

class StoreChangeKillTest : public ::testing::TestWithParam<Command> {
 protected:
  void SetUp() override {
    world_.Publish(BigRelease(world_.scratch(), kVersion));
    world_.Publish(SmallRelease(world_.scratch(), kKept));
    ASSERT_EQ(world_.Kelp({"-s", "install", kKept, "--use"}).exit_code, 0);
    Save(Start::kCached);
    ASSERT_EQ(world_.Kelp({"-s", "install", kVersion}).exit_code, 0);
    Save(Start::kInstalled);
  }

  std::string Saved(Start start) const { return world_.scratch() / (start == Start::kCached ? "cached" : "installed"); }

  void Save(Start start) {
    if (start == Start::kCached) WriteFile(world_.CachedArchive(kVersion), world_.Published(kVersion).bytes);
    ASSERT_EQ(RunBash("cp -a '" + world_.Root() + "' '" + Saved(start) + "'", world_.Env()).exit_code, 0);
  }

  void Restore(Start start) {
    ASSERT_EQ(
        RunBash("rm -rf '" + world_.Root() + "' && cp -a '" + Saved(start) + "' '" + world_.Root() + "'", world_.Env())
            .exit_code,
        0);
  }

  // One run, stopped by `signal` delay_us after the moment; true when the
  // signal reached the run after the moment.
  bool StopOnce(const Command& command, const Moment& moment, int signal, int delay_us) {
    Background run(command.args, world_.Env(), world_.scratch() / "run");
    if (run.AwaitMoment([&] { return moment.reached(world_); }))
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    const int exit_code = run.Stop(signal);
    const bool reached = !run.EndedByItself();
    ++outcomes_[std::string(moment.name) + " " + SignalName(signal) + ": " +
                Outcome(world_, command, reached, exit_code)];
    EXPECT_EQ(Joined(world_.Violations()), "");
    if (command.args[0] != "purge") {
      EXPECT_EQ(world_.ReadState().records.count(kKept), 1u) << "the kept version lost its record";
    }
    return reached;
  }

  // The same command again finishes what the stopped run began.
  void RunAgain(const Command& command) {
    const ProcessResult again = world_.Kelp(command.args);
    const bool done_before =
        again.exit_code == 1 &&
        (again.out + again.err).find(std::string(kVersion) + " not installed") != std::string::npos;
    EXPECT_TRUE(again.exit_code == 0 || done_before) << again.out << again.err;
    EXPECT_EQ(Joined(world_.SettledViolations()), "");
    ExpectListAndLaunchersAgree();
    command.check_result(world_);
  }

  // list names every record once, and each has its launcher.
  void ExpectListAndLaunchersAgree() const {
    const World::State state = world_.ReadState();
    const std::string listed = world_.Kelp({"list"}).out;
    EXPECT_EQ(static_cast<size_t>(std::count(listed.begin(), listed.end(), '\n')), state.records.size()) << listed;
    for (const auto& [name, record] : state.records) {
      EXPECT_NE(listed.find(name), std::string::npos) << listed;
      EXPECT_TRUE(Exists(world_.Root() + "/bin/" + name)) << "no launcher of " << name;
    }
  }

  static const char* SignalName(int signal) {
    for (const auto& [number, name] : kSignals)
      if (number == signal) return name;
    return "?";
  }

  World world_;
  std::map<std::string, int> outcomes_;
};

TEST_P(StoreChangeKillTest, EveryStopLeavesTheOldOrTheNewState) {
  const Command& command = GetParam();
  const uint64_t seed = Seed();
  std::printf("%s stop trials use seed %llu; KELP_FAULT_SEED=<seed> replays them\n", command.name,
              static_cast<unsigned long long>(seed));
  std::mt19937_64 random(seed + static_cast<uint64_t>(&command - kCommands));
  std::map<std::string, int> reached;
  for (const Moment& moment : command.moments) {
    reached[moment.name] = 0;
    std::uniform_int_distribution<int> delay(0, moment.max_delay_us);
    for (const auto& [signal, signal_name] : kSignals) {
      for (int trial = 0; trial < kTrialsPerSignal && !HasFatalFailure(); ++trial) {
        const int delay_us = delay(random);
        SCOPED_TRACE(std::string(moment.name) + ", " + signal_name + " " + std::to_string(delay_us) +
                     " us after it, seed " + std::to_string(seed));
        Restore(command.start);
        if (StopOnce(command, moment, signal, delay_us)) ++reached[moment.name];
        RunAgain(command);
      }
    }
  }
  for (const auto& [outcome, count] : outcomes_) std::printf("  %s %s: %d\n", command.name, outcome.c_str(), count);
  // A moment that no stop reached tested nothing: the command changed, or
  // the trigger no longer tells it.
  for (const auto& [moment, count] : reached) EXPECT_GT(count, 0) << "no stop reached " << moment;
}

INSTANTIATE_TEST_SUITE_P(Commands, StoreChangeKillTest, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<Command>& param) { return param.param.name; });

}  // namespace
}  // namespace kelp::testing
