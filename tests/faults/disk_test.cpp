// Writes that fail part-way during `kelp install` and `kelp config -w`: a
// file size limit (RLIMIT_FSIZE) reached by the cache file, an unpacked file
// or store.toml, and failures forced by the layout on disk, which work as
// root too (a directory where a file belongs, a file where a directory
// belongs). Each ends with one clear line and exit 1; store.toml and
// config.toml stay whole and nothing is left under a final name.
//
// Then the same for the changes of an installed store (uninstall, purge,
// use): a refusal or a failed write at each step leaves the whole root as it
// was: store.toml, the trees, the launchers, `use` and the current link.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/snapshot.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

constexpr const char* kVersion = "go1.22.3";  // the big release
constexpr const char* kSmall = "go1.20.1";    // a small release, for the store.toml limit
constexpr const char* kKept = "go1.21.0";     // installed and in use before every case

// Wraps text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs kelp with files limited to `blocks` KiB by a soft limit, which kelp
// raises only to copy its network module into memory.
ProcessResult RunKelpLimited(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                             int blocks) {
  std::string script = "ulimit -S -f " + std::to_string(blocks) + " && exec " + Quoted(KelpBinary());
  for (const std::string& arg : args) script += " " + Quoted(arg);
  return RunBash(script, env);
}

using Env = std::map<std::string, std::string>;

struct Case {
  std::string id;
  std::string name;
  std::vector<std::string> args;
  int file_blocks;  // 0: no limit
  // Each of these must occur somewhere in the one line on standard error.
  std::vector<std::string> err_has;
  // Lays out the fault (in the files or the run's environment), and undoes it.
  std::function<void(World&, Env&)> break_it;
  // Runs after kelp but before the files are compared, since the fault may have moved those very
  // files.
  std::function<void(World&)> mend_it;
  bool recorded_anyway = false;  // the install itself completed before the fault
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Puts the whole archive in the cache from the test process, which has no size limit, so that the
// limited run meets its limit later, at an unpacked file or at store.toml.
void Cache(World& world, const std::string& version) {
  WriteFile(world.CachedArchive(version), world.Published(version).bytes);
}

// Moves the real entry to `aside` and puts the wrong kind in its place. The path must exist
// already, and `aside` must be on the same file system, or rename throws. The directory gets an
// entry inside because an empty one could be removed or renamed over, which would hide the fault.
void Replace(const std::string& path, bool with_directory, const std::string& aside) {
  std::filesystem::rename(path, aside);
  if (with_directory)
    std::filesystem::create_directories(path + "/inside");
  else
    WriteFile(path, "in the way\n");
}

// The obstacle goes first: rename cannot put a directory over a file or a file over a directory.
void Restore(const std::string& path, const std::string& aside) {
  std::filesystem::remove_all(path);
  std::filesystem::rename(aside, path);
}

std::vector<Case> Cases() {
  // Two empty steps are needed because break_it also takes the environment and mend_it does not.
  const auto none = [](World&, Env&) {};
  const auto nothing = [](World&) {};
  return {
      {"CacheFileOverLimit",
       "the cache file outgrows the size limit",
       {"install", kVersion},
       1024,
       {"/cache/" + ArchiveName("go1.22.3") + ".partial", "File too large"},
       none,
       nothing},
      {"UnpackedFileOverLimit",
       "an unpacked file outgrows the size limit",
       {"install", kVersion},
       1024,
       {"big.a", "File too large"},
       [](World& world, Env&) { Cache(world, kVersion); },
       nothing},
      {"StoreFileOverLimit",
       "store.toml outgrows the size limit",
       {"install", kSmall},
       1,
       {"store.toml", "File too large"},
       [](World& world, Env&) { Cache(world, kSmall); },
       nothing},
      {"ConfigFileOverLimit",
       "config.toml outgrows the size limit",
       {"config", "-w", "mirror=http://127.0.0.1:1/" + std::string(3000, 'm') + "/"},
       1,
       {"config.toml", "File too large"},
       none,
       nothing},
      {"CacheDirIsAFile",
       "the cache directory is a file",
       {"install", kVersion},
       0,
       {"/cache", "not a directory"},
       [](World& world, Env&) { Replace(world.CacheDir(), false, world.scratch() / "cache"); },
       [](World& world) { Restore(world.CacheDir(), world.scratch() / "cache"); }},
      {"StoreDirIsAFile",
       "the store directory is a file",
       {"install", kVersion},
       0,
       {"/store", "not a directory"},
       [](World& world, Env&) { Replace(world.StoreDir(), false, world.scratch() / "store"); },
       [](World& world) { Restore(world.StoreDir(), world.scratch() / "store"); }},
      {"RootUnderAFile",
       "the install root lies under a file",
       {"install", kVersion},
       0,
       {"not a directory"},
       [](World& world, Env& env) {
         WriteFile(world.Home() + "/blocked", "in the way\n");
         // Only this run's copy of the environment points below the file, so there is nothing to
         // undo afterwards.
         env["KELP_INSTALL"] = world.Home() + "/blocked/root";
       },
       nothing},
      {"StoreFileIsADirectory",
       "store.toml is a directory",
       {"install", kVersion},
       0,
       {"store.toml", "Is a directory"},
       [](World& world, Env&) { Replace(world.StoreFile(), true, world.scratch() / "store.toml"); },
       [](World& world) { Restore(world.StoreFile(), world.scratch() / "store.toml"); }},
      {"StoreLockIsADirectory",
       "the store's lock is a directory",
       {"install", kVersion},
       0,
       {"store.toml.lock", "Is a directory"},
       [](World& world, Env&) { Replace(world.Root() + "/store.toml.lock", true, world.scratch() / "lock"); },
       [](World& world) { Restore(world.Root() + "/store.toml.lock", world.scratch() / "lock"); }},
      {"ConfigLockIsADirectory",
       "the config's lock is a directory when --use applies",
       {"install", kVersion, "--use"},
       0,
       {"config.toml.lock", "Is a directory"},
       [](World& world, Env&) { Replace(world.Root() + "/config.toml.lock", true, world.scratch() / "lock"); },
       [](World& world) { Restore(world.Root() + "/config.toml.lock", world.scratch() / "lock"); },
       true},
  };
}

// GoogleTest builds a new fixture for each case, so a fault in one cannot leak into the next.
class DiskFaultTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    world_.Publish(BigRelease(world_.scratch(), kVersion));
    world_.Publish(SmallRelease(world_.scratch(), kSmall));
    // Enough records that the next store.toml outgrows a 1 KiB limit.
    for (const char* version : {kKept, "go1.19.2", "go1.18.3", "go1.17.4"}) {
      world_.Publish(SmallRelease(world_.scratch(), version));
      ASSERT_EQ(world_.Kelp({"-s", "install", version}).exit_code, 0);
    }
    // Gives config.toml a setting, so that the later comparison has real content to protect.
    ASSERT_EQ(world_.Kelp({"-s", "use", kKept}).exit_code, 0);
    // With four records the file already exceeds 1024 bytes, so rewriting it with a fifth under a
    // limit of one block must fail. Without this check, shorter records could let
    // StoreFileOverLimit run with no fault at all.
    ASSERT_GT(ReadFile(world_.StoreFile()).size(), 1024u);
  }

  World world_;
};

TEST_P(DiskFaultTest, OneLineAndTheOldFilesWhole) {
  const Case& c = GetParam();
  // Read before break_it, which may put a directory where store.toml was.
  const std::string store_before = ReadFile(world_.StoreFile());
  const std::string config_before = ReadFile(world_.ConfigFile());
  auto env = world_.Env();
  c.break_it(world_, env);
  const ProcessResult result = c.file_blocks > 0 ? RunKelpLimited(c.args, env, c.file_blocks) : RunKelp(c.args, env);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_TRUE(IsOneLine(result.err)) << result.err;
  for (const std::string& part : c.err_has) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
  EXPECT_EQ(Joined(StrayOutput(result.out)), "") << result.out;
  // From here on the paths lead to the real files again; StoreFileIsADirectory, for one, had
  // store.toml itself set aside.
  c.mend_it(world_);

  // When only the config lock fails, the install has already added its record, so store.toml
  // rightly differs. config.toml must be unchanged even then.
  if (!c.recorded_anyway) {
    EXPECT_EQ(ReadFile(world_.StoreFile()), store_before);
  }
  EXPECT_EQ(ReadFile(world_.ConfigFile()), config_before);
  const auto records = world_.ReadState().records;
  for (const std::string version : {kVersion, kSmall}) {
    const bool recorded = records.count(version) != 0;
    // In ConfigLockIsADirectory go1.22.3 must be recorded and go1.20.1 not; in the other cases
    // neither may be.
    EXPECT_EQ(recorded, c.recorded_anyway && version == kVersion) << version;
    if (!recorded) {
      EXPECT_FALSE(Exists(world_.VersionDir(version))) << "an unrecorded tree under a final name";
    }
  }
  // A run that fails, unlike one that is killed, can still clean up after itself, so no temporary
  // may remain.
  EXPECT_EQ(Joined(world_.Temporaries()), "");
  EXPECT_EQ(Joined(world_.Violations()), "");
}

// Test names may hold only letters, digits and underscores, so the id is used here and the
// readable name is left to PrintTo.
INSTANTIATE_TEST_SUITE_P(Faults, DiskFaultTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.id; });

struct ChangeCase {
  std::string id;
  std::vector<std::string> args;
  int file_blocks;  // 0: no limit
  std::vector<std::string> err_has;
  // Lays out the fault before the root is read for comparison.
  std::function<void(World&)> break_it;
  // Shell lines run just before kelp, in the process that becomes kelp.
  std::string shell_before;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.id; }

constexpr const char* kGone = "go1.20.1";  // installed and in use: the one removed
const std::string kLongMirror = "mirror=http://127.0.0.1:1/" + std::string(3000, 'm') + "/";

void CurrentIsADirectory(World& world) {
  std::filesystem::remove(world.Root() + "/current");
  std::filesystem::create_directories(world.Root() + "/current/inside");
}

void ConfigOverLimit(World& world) { ASSERT_EQ(world.Kelp({"-s", "config", "-w", kLongMirror}).exit_code, 0); }

void ConfigLockIsADirectory(World& world) {
  std::filesystem::remove(world.Root() + "/config.toml.lock");
  std::filesystem::create_directories(world.Root() + "/config.toml.lock/inside");
}

// The name kelp gives its new link, taken by a directory: kelp runs as the
// shell's own process (exec), so the name is known before it starts.
const std::string kLinkNameTaken = R"sh(mkdir "$HOME/.kelp/.current.tmp-$(printf %06d $(($$ % 1000000)))" && )sh";

std::vector<ChangeCase> ChangeCases() {
  const auto none = [](World&) {};
  return {
      // The failed uninstall that once emptied `use`.
      {"UninstallWhenCurrentIsADirectory",
       {"uninstall", kGone},
       0,
       {"/current", "not a symbolic link"},
       CurrentIsADirectory,
       ""},
      {"UninstallWhenStoreFileOutgrowsTheLimit", {"uninstall", kGone}, 1, {"store.toml", "File too large"}, none, ""},
      {"UninstallWhenConfigFileOutgrowsTheLimit",
       {"uninstall", kGone},
       1,
       {"config.toml", "File too large"},
       ConfigOverLimit,
       ""},
      {"UninstallWhenConfigLockIsADirectory",
       {"uninstall", kGone},
       0,
       {"config.toml.lock", "Is a directory"},
       ConfigLockIsADirectory,
       ""},
      {"PurgeWhenConfigFileOutgrowsTheLimit", {"purge"}, 1, {"config.toml", "File too large"}, ConfigOverLimit, ""},
      {"PurgeWhenConfigLockIsADirectory",
       {"purge"},
       0,
       {"config.toml.lock", "Is a directory"},
       ConfigLockIsADirectory,
       ""},
      {"UseWhenCurrentIsADirectory", {"use", kKept}, 0, {"/current", "not a symbolic link"}, CurrentIsADirectory, ""},
      {"UseWhenConfigFileOutgrowsTheLimit", {"use", kKept}, 1, {"config.toml", "File too large"}, ConfigOverLimit, ""},
      {"UseWhenTheNewLinkCannotBeMade", {"use", kKept}, 0, {".current.tmp-"}, none, kLinkNameTaken},
  };
}

// The entries that differ between two snapshots, by name only: the trees'
// bytes would drown the message.
std::vector<std::string> Differences(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
  std::vector<std::string> found;
  for (const auto& [name, what] : before) {
    const auto now = after.find(name);
    if (now == after.end())
      found.push_back("gone: " + name);
    else if (now->second != what)
      found.push_back("changed: " + name);
  }
  for (const auto& [name, what] : after)
    if (before.count(name) == 0) found.push_back("new: " + name);
  return found;
}

class StoreChangeFaultTest : public ::testing::TestWithParam<ChangeCase> {
 protected:
  void SetUp() override {
    // Enough records that store.toml outgrows a 1 KiB limit with one fewer.
    for (const char* version : {kKept, "go1.19.2", "go1.18.3", "go1.17.4", "go1.16.5", kGone}) {
      world_.Publish(SmallRelease(world_.scratch(), version));
      ASSERT_EQ(world_.Kelp({"-s", "install", version}).exit_code, 0);
    }
    ASSERT_EQ(world_.Kelp({"-s", "use", kGone}).exit_code, 0);
  }

  World world_;
};

TEST_P(StoreChangeFaultTest, LeavesTheRootAsItWas) {
  const ChangeCase& c = GetParam();
  c.break_it(world_);
  const auto before = Snapshot(world_.Root());
  ASSERT_NE(before.count("current"), 0u);
  std::string script = c.shell_before;
  if (c.file_blocks > 0) script += "ulimit -f " + std::to_string(c.file_blocks) + " && ";
  script += "exec " + Quoted(KelpBinary());
  for (const std::string& arg : c.args) script += " " + Quoted(arg);
  const ProcessResult result = RunBash(script, world_.Env());
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_TRUE(IsOneLine(result.err)) << result.err;
  for (const std::string& part : c.err_has) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;

  auto after = Snapshot(world_.Root());
  // What the fault itself laid in the root.
  std::erase_if(after, [](const auto& entry) { return entry.first.rfind(".current.tmp-", 0) == 0; });
  EXPECT_EQ(Joined(Differences(before, after)), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, StoreChangeFaultTest, ::testing::ValuesIn(ChangeCases()),
                         [](const ::testing::TestParamInfo<ChangeCase>& param) { return param.param.id; });

}  // namespace
}  // namespace kelp::testing
