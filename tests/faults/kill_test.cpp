// `kelp install` killed with SIGKILL at moments that the files on disk
// reveal: after every kill nothing recorded is lost, nothing half-done sits
// under a final name, and the next install of the same version succeeds.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "tests/faults/background.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

constexpr uint64_t kDefaultSeed = 20240611;
constexpr int kTrials = 8;
constexpr const char* kVersion = "go1.22.3";
// Installed and in use before the trials; every kill must leave it so.
constexpr const char* kKept = "go1.21.0";

uint64_t Seed() {
  const char* text = std::getenv("KELP_FAULT_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : kDefaultSeed;
}

enum class Trigger {
  kDownloadStarted,  // the partial download in the cache grew
  kStagingMade,      // a new staging directory in the store
  kOldTreeGoing,     // the unrecorded tree under the version's name lost a file or its place
  kTreeInPlace,      // a new tree under the version's name
};

// Where the kills of one test are aimed: the moment seen on disk, the longest
// random wait after it, and the state a trial starts from.
struct Moment {
  const char* name;
  Trigger trigger;
  int max_delay_us;
  const char* mirror_query;
  bool archive_cached;  // the verified archive is in the cache
  bool old_tree;        // an unrecorded complete tree lies under the version's name
};

const Moment kMoments[] = {
    // The mirror sends half the body, then nothing: the kill comes mid-transfer.
    {"StalledTransfer", Trigger::kDownloadStarted, 30000, "?stall=30", false, false},
    // Long enough after the start to reach the commit and the extraction too.
    {"Transfer", Trigger::kDownloadStarted, 60000, "", false, false},
    {"Extraction", Trigger::kStagingMade, 40000, "", true, false},
    {"TreeReplacement", Trigger::kOldTreeGoing, 1000, "", true, true},
    {"StoreWrite", Trigger::kTreeInPlace, 4000, "", true, false},
};

void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// What the disk looked like before a run, to tell what the run made.
off_t Size(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

struct Before {
  std::set<std::string> temporaries;
  ino_t version_dir = 0;
  bool archive_cached = false;
  off_t partial = -1;
};

std::string PartialOf(const World& world) { return world.CachedArchive(kVersion) + ".partial"; }

Before Look(const World& world) {
  const auto temporaries = world.Temporaries();
  return {{temporaries.begin(), temporaries.end()},
          Inode(world.VersionDir(kVersion)),
          Exists(world.CachedArchive(kVersion)),
          Size(PartialOf(world))};
}

bool NewTemporary(const World& world, const Before& before, const std::string& prefix) {
  for (const std::string& path : world.Temporaries())
    if (before.temporaries.count(path) == 0 && path.rfind(prefix, 0) == 0) return true;
  return false;
}

std::vector<std::string> SampleFiles(const World& world) {
  std::vector<std::string> samples;
  int index = 0;
  for (const auto& [path, description] : world.Published(kVersion).tree)
    if (description.rfind("file", 0) == 0 && index++ % 15 == 0)
      samples.push_back(world.VersionDir(kVersion) + "/" + path);
  return samples;
}

std::function<bool()> Ready(const World& world, Trigger trigger, const Before& before) {
  const std::string staging = world.StoreDir() + "/." + kVersion + ".tmp-";
  switch (trigger) {
    case Trigger::kDownloadStarted:
      return [&, partial = PartialOf(world)] { return Size(partial) > std::max<off_t>(before.partial, 0); };
    case Trigger::kStagingMade: return [&, staging] { return NewTemporary(world, before, staging); };
    case Trigger::kOldTreeGoing:
      return [&, samples = SampleFiles(world)] {
        for (const std::string& sample : samples)
          if (!Exists(sample)) return true;
        return Inode(world.VersionDir(kVersion)) != before.version_dir;
      };
    case Trigger::kTreeInPlace:
      return [&] {
        const ino_t now = Inode(world.VersionDir(kVersion));
        return now != 0 && now != before.version_dir;
      };
  }
  return [] { return true; };
}

// Where a kill landed, told by what the run left behind.
std::string Landing(const World& world, const Before& before, bool ended_by_itself) {
  if (ended_by_itself) return "ran to its end";
  const World::State state = world.ReadState();
  if (state.use == kVersion) return "after use";
  if (NewTemporary(world, before, world.Root() + "/.config.toml.tmp-")) return "writing config.toml";
  if (state.records.count(kVersion) != 0) return "after the record";
  if (NewTemporary(world, before, world.Root() + "/.store.toml.tmp-")) return "writing store.toml";
  const ino_t tree = Inode(world.VersionDir(kVersion));
  if (tree != 0 && tree != before.version_dir) return "after the tree moved in";
  if (NewTemporary(world, before, world.StoreDir() + "/.")) return "extracting";
  if (!before.archive_cached && Exists(world.CachedArchive(kVersion))) return "after the download";
  if (Size(PartialOf(world)) > std::max<off_t>(before.partial, 0)) return "downloading";
  return "before the download";
}

class KillTest : public ::testing::TestWithParam<Moment> {
 protected:
  void SetUp() override {
    world_.Publish(BigRelease(world_.scratch(), kVersion));
    world_.Publish(SmallRelease(world_.scratch(), kKept));
    const ProcessResult kept = world_.Kelp({"-s", "install", kKept, "--use"});
    ASSERT_EQ(kept.exit_code, 0) << kept.out << kept.err;
  }

  // The start of a trial: the cached archive and the old tree as the moment wants.
  void Prepare(const Moment& moment) {
    if (moment.old_tree) {
      ASSERT_EQ(world_.Kelp({"-s", "install", kVersion}).exit_code, 0);
      const std::string aside = world_.scratch() / "aside";
      std::filesystem::rename(world_.VersionDir(kVersion), aside);
      ASSERT_EQ(world_.Kelp({"-s", "uninstall", kVersion}).exit_code, 0);
      std::filesystem::rename(aside, world_.VersionDir(kVersion));
    }
    const std::string cached = world_.CachedArchive(kVersion);
    if (moment.archive_cached && !Exists(cached)) WriteFile(cached, world_.Published(kVersion).bytes);
    if (!moment.archive_cached) std::filesystem::remove(cached);
  }

  void KillOnce(const Moment& moment, int delay_us) {
    SCOPED_TRACE("kill " + std::to_string(delay_us) + " us after the moment");
    const Before before = Look(world_);
    Background run({"install", kVersion, "--use"}, world_.Env(moment.mirror_query), world_.scratch() / "run");
    const bool at_moment = run.AwaitMoment(Ready(world_, moment.trigger, before));
    if (at_moment) std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    run.Kill();
    if (at_moment && !run.EndedByItself()) ++reached_;
    ++landings_[Landing(world_, before, run.EndedByItself())];
    EXPECT_EQ(Joined(world_.Violations()), "");
    EXPECT_EQ(world_.ReadState().records.count(kKept), 1u) << "the kept version lost its record";
  }

  void RecoverAndReset() {
    const ProcessResult again = world_.Kelp({"-s", "install", kVersion});
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(Joined(world_.SettledViolations()), "");
    EXPECT_EQ(world_.ReadState().records.count(kVersion), 1u) << "the install after the kill recorded nothing";
    ASSERT_EQ(world_.Kelp({"-s", "uninstall", kVersion}).exit_code, 0);
    ASSERT_EQ(world_.Kelp({"-s", "use", kKept}).exit_code, 0);
  }

  void PrintLandings(const Moment& moment, uint64_t seed) const {
    std::string text;
    for (const auto& [where, count] : landings_) text += " " + where + ": " + std::to_string(count) + ";";
    std::printf("kills aimed at %s (seed %llu) landed:%s\n", moment.name, static_cast<unsigned long long>(seed),
                text.c_str());
  }

  World world_;
  std::map<std::string, int> landings_;
  int reached_ = 0;  // kills that came after the moment and before the run's end
};

TEST_P(KillTest, NothingIsLostOrLeftHalfDone) {
  const Moment& moment = GetParam();
  const uint64_t seed = Seed();
  std::printf("kill trials at %s use seed %llu; KELP_FAULT_SEED=<seed> replays them\n", moment.name,
              static_cast<unsigned long long>(seed));
  RecordProperty("seed", std::to_string(seed));
  std::mt19937_64 random(seed + static_cast<uint64_t>(&moment - kMoments));
  std::uniform_int_distribution<int> delay(0, moment.max_delay_us);
  for (int trial = 0; trial < kTrials && !HasFatalFailure(); ++trial) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", trial " + std::to_string(trial));
    Prepare(moment);
    KillOnce(moment, delay(random));
    // Now and then a second run is killed over what the first one left.
    if (random() % 3 == 0) KillOnce(moment, delay(random));
    RecoverAndReset();
  }
  PrintLandings(moment, seed);
  EXPECT_GT(reached_, 0) << "no kill came after the moment " << moment.name << " and before the run's end";
}

INSTANTIATE_TEST_SUITE_P(Moments, KillTest, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& param) { return param.param.name; });

}  // namespace
}  // namespace kelp::testing
