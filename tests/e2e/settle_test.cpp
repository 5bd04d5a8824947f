// What a killed uninstall, purge or install leaves in the store, laid out by
// hand, and what the next command that changes the store makes of it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

constexpr const char* kTrash = "/.go1.22.3.trash-Ab12xZ";

// The claim an install writes just before its tree takes its final name.
void WriteClaim(const World& world, long long inode_offset) {
  struct stat st {};
  ASSERT_EQ(::lstat(world.VersionDir("go1.22.3").c_str(), &st), 0);
  WriteFile(world.Root() + "/store/.go1.22.3.claim",
            "[store]\n[store.'go1.22.3']\nversion = 'go1.22.3'\nkind = 'archive'\npath = '" +
                world.Recorded(world.VersionDir("go1.22.3")) + "'\n\n[claim]\ndevice = " + std::to_string(st.st_dev) +
                "\ninode = " + std::to_string(static_cast<long long>(st.st_ino) + inode_offset) + "\n");
}

void SetAside(const World& world) {
  std::filesystem::rename(world.VersionDir("go1.22.3"), world.Root() + "/store" + kTrash);
}

struct Case {
  const char* left;
  std::function<void(World&)> lay_out;
  bool kept;                     // go1.22.3 is recorded with its tree afterwards
  bool left_unrecorded = false;  // its tree stays, unrecorded: nothing deletes it unasked
  // kelp.exe names a tree by the volume serial and file index that Windows
  // gives, which the test cannot write in a claim of its own.
  bool needs_posix_claim = false;
};

const Case kCases[] = {
    {"a removal killed before its record", [](World& world) { SetAside(world); }, true},
    {"a removal killed after its record",
     [](World& world) {
       SetAside(world);
       world.Record({"go1.21.0"});
     },
     false},
    {"an install killed before its record, with its claim",
     [](World& world) {
       world.Record({"go1.21.0"});
       WriteClaim(world, 0);
     },
     true, false, true},
    {"an unrecorded tree that nothing claims", [](World& world) { world.Record({"go1.21.0"}); }, false, true},
    {"a claim on another tree",
     [](World& world) {
       world.Record({"go1.21.0"});
       WriteClaim(world, 1);
     },
     false, true},
    {"a removal killed before its record, of a tree already incomplete",
     [](World& world) {
       SetAside(world);
       std::filesystem::remove(world.Root() + "/store" + kTrash + "/go/VERSION");
     },
     false},
};

// `use` of the version in use settles as well, though it has nothing of
// its own to change.
TEST(Settle, TheNextChangeOfTheStoreKeepsOrSweepsWhatAKilledRunLeft) {
  for (const bool in_use : {false, true})
    for (const Case& c : kCases) {
      if (kTargetWindows && c.needs_posix_claim) continue;
      SCOPED_TRACE(std::string(c.left) + (in_use ? ", with go1.21.0 in use and linked" : ""));
      World world;
      world.Record({"go1.21.0", "go1.22.3"});
      world.SetUse("go1.21.0");
      if (in_use) {
        ASSERT_EQ(world.Kelp({"use", "go1.21.0"}).exit_code, 0);
      }
      c.lay_out(world);
      const ProcessResult used = RunKelp({"use", "go1.21.0"}, world.HomeEnv());
      EXPECT_EQ(used.exit_code, 0) << used.out << used.err;
      const std::string store = ReadFile(world.StoreFile());
      const bool recorded =
          store.find("[store.go1.22.3]") != std::string::npos || store.find("[store.'go1.22.3']") != std::string::npos;
      const bool complete = Exists(world.VersionDir("go1.22.3") + "/go/VERSION");
      EXPECT_EQ(recorded && complete, c.kept) << store;
      EXPECT_EQ(Exists(world.VersionDir("go1.22.3") + "/go/VERSION"), c.kept || c.left_unrecorded);
      if (c.left_unrecorded) {
        // Its one line, and what use may say besides.
        const std::string first = used.err.substr(0, used.err.find('\n') + 1);
        EXPECT_TRUE(IsOneLine(first)) << used.err;
        EXPECT_NE(first.find("holds go1.22.3, not recorded in store.toml: left as it is"), std::string::npos)
            << used.err;
        EXPECT_TRUE(world.IsUseStderr(used.err.substr(first.size()), "go1.21.0")) << used.err;
      } else {
        EXPECT_EQ(Exists(world.VersionDir("go1.22.3")), c.kept);
      }
      EXPECT_EQ(Exists(world.Root() + "/bin/" + LauncherName("go1.22.3")), c.kept) << "the launcher follows the record";
      for (const auto& entry : std::filesystem::directory_iterator(world.Root() + "/store"))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " was left";
    }
}

// With store.toml lost, the trees it recorded are no command's to delete but
// the one that names them: install, uninstall and use of another version
// leave them, with one line; doctor --fix records the complete ones (with
// the cached index's digest where it lists them) and removes an incomplete
// one; purge removes them all.
TEST(Settle, TreesThatNoRecordNamesAreLeftUntilDoctorOrPurge) {
  World world;
  world.Publish("go1.20.1");
  ASSERT_EQ(world.Kelp({"search"}).exit_code, 0) << "the cached index";
  world.Record({"go1.20.1", "go1.21.0"});
  WriteFile(world.VersionDir("go1.19.0") + "/go/VERSION", "go1.19.0\n");  // incomplete
  WriteFile(world.VersionDir("go1.18.0") + "/go/VERSION", "go1.17.0\n");
  WriteFile(world.VersionDir("go1.18.0") + "/go/bin/" + kGoProgram, "");  // complete, of another release
  std::filesystem::remove(world.StoreFile());
  const std::vector<std::string> trees = {"go1.18.0", "go1.19.0", "go1.20.1", "go1.21.0"};
  world.Publish("go1.22.3");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"install", "go1.22.3"}, std::vector<std::string>{"use", "go1.22.3"},
        std::vector<std::string>{"uninstall", "go1.22.3"}}) {
    SCOPED_TRACE(args[0]);
    const ProcessResult run = world.Kelp(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("holds go1.18.0, go1.19.0, go1.20.1, go1.21.0, not recorded in store.toml"),
              std::string::npos)
        << run.err;
    for (const std::string& tree : trees) EXPECT_TRUE(Exists(world.VersionDir(tree) + "/go/VERSION")) << tree;
  }

  const ProcessResult fixed = world.Kelp({"doctor", "--fix"});
  EXPECT_NE(fixed.err.find(world.Shown("store/go1.20.1") + ": recorded, with the digest of the cached index\n"),
            std::string::npos)
      << fixed.err;
  EXPECT_NE(
      fixed.err.find(world.Shown("store/go1.21.0") + ": recorded, with no digest: the cached index does not list it\n"),
      std::string::npos)
      << fixed.err;
  EXPECT_NE(fixed.err.find(world.Shown("store/go1.19.0") + ": removed\n"), std::string::npos) << fixed.err;
  EXPECT_NE(fixed.out.find(world.Shown("store/go1.18.0") +
                           ": holds go1.17.0, not go1.18.0, and no record names it: kelp leaves it; "
                           "move it by hand\n"),
            std::string::npos)
      << fixed.out;
  const std::string store = ReadFile(world.StoreFile());
  EXPECT_NE(store.find("sha256 = '" + world.Published("go1.20.1").sha256 + "'"), std::string::npos) << store;
  EXPECT_NE(store.find("go1.21.0"), std::string::npos) << store;
  EXPECT_FALSE(Exists(world.VersionDir("go1.19.0")));
  EXPECT_EQ(world.Kelp({"use", "go1.21.0"}).exit_code, 0) << "an adopted tree is a version like any other";

  EXPECT_EQ(world.Kelp({"purge"}).exit_code, 0);
  EXPECT_FALSE(Exists(world.StoreDir()));
}

}  // namespace
}  // namespace kelp::testing
