// Many kelp runs let loose at once in one home: installs of different
// versions while `use` and `config -w` runs change the settings. No record
// and no setting may be lost, and the files must parse for every run.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/background.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

constexpr int kInstalls = 8;
constexpr int kSettingRuns = 50;
constexpr int kRounds = 3;
// Installed before the rounds; the rounds switch `use` between them.
const char* const kUsable[] = {"go1.10.0", "go1.11.0"};

using Args = std::vector<std::string>;

// The settings as `kelp config` shows them, by key.
std::map<std::string, std::string> Settings(const World& world) {
  std::map<std::string, std::string> settings;
  std::istringstream lines(world.Kelp({"config"}).out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) settings[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return settings;
}

// What a round sets: each setting one value, whichever run writes it.
struct RoundValues {
  std::string use;
  std::string mirror;
  std::string listapi;
};

RoundValues ValuesOf(int round) {
  const std::string tag = std::to_string(round);
  return {kUsable[round % 2], "http://127.0.0.1:1/mirror-" + tag + "/", "http://127.0.0.1:1/list-" + tag};
}

// The setting runs of a round, mixed. Every run that sets a key sets it to
// the round's value, so each key must end with it whatever the order of the
// runs, unless one run wrote back a copy it had read before another's change.
Args SettingRun(const RoundValues& values, int index) {
  switch (index % 5) {
    case 0:
    case 1: return {"use", values.use};
    case 2: return {"config", "-w", "mirror=" + values.mirror};
    case 3: return {"config", "-w", "listapi=" + values.listapi};
    default: return {"config", "-w", "mirror=" + values.mirror, "listapi=" + values.listapi};
  }
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kInstalls; ++i) {
      installs_.push_back("go1." + std::to_string(14 + i) + ".1");
      world_.Publish(MakeArchive(world_.scratch(), installs_.back(), {60, 4000, 0}, 10 + i));
    }
    for (const char* version : kUsable) {
      world_.Publish(SmallRelease(world_.scratch(), version));
      ASSERT_EQ(world_.Kelp({"-s", "install", version}).exit_code, 0);
    }
  }

  // Starts every run behind one gate, opens it, and expects each to succeed.
  void RunAtOnce(const std::vector<Args>& all) {
    StartGate gate;
    std::vector<std::unique_ptr<Background>> runs;
    for (size_t i = 0; i < all.size(); ++i)
      runs.push_back(std::make_unique<Background>(all[i], world_.Env(), Log(i), &gate));
    gate.Open();
    for (size_t i = 0; i < runs.size(); ++i) {
      const int code = runs[i]->Wait();
      EXPECT_EQ(code, 0) << Joined(all[i]) << ReadFile(Log(i) + ".err");
    }
  }

  std::string Log(size_t i) const { return world_.scratch() / ("run-" + std::to_string(i)); }

  World world_;
  std::vector<std::string> installs_;
};

TEST_F(LoadTest, InstallsUsesAndConfigWritesAtOnceLoseNothing) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const RoundValues values = ValuesOf(round);
    std::vector<Args> runs;
    for (int i = 0; i < kSettingRuns; ++i) {
      runs.push_back(SettingRun(values, i));
      // The installs go with the first round, spread among its setting runs.
      if (round == 0 && i % 6 == 2 && i / 6 < kInstalls) runs.push_back({"-s", "install", installs_[i / 6]});
    }
    RunAtOnce(runs);

    EXPECT_EQ(world_.Kelp({"list", "--count", "-n", "-1"}).out, std::to_string(2 + kInstalls) + "\n");
    const auto settings = Settings(world_);
    EXPECT_EQ(settings.at("use"), values.use);
    EXPECT_EQ(settings.at("mirror"), values.mirror);
    EXPECT_EQ(settings.at("listapi"), values.listapi);
    EXPECT_EQ(Joined(world_.Temporaries()), "");
    EXPECT_EQ(Joined(world_.Violations()), "");
  }
}

}  // namespace
}  // namespace kelp::testing
