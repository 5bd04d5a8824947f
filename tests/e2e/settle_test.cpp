// What a killed uninstall, purge or install leaves in the store, laid out by
// hand, and what the next command that changes the store makes of it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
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
                world.VersionDir("go1.22.3") + "'\n\n[claim]\ndevice = " + std::to_string(st.st_dev) +
                "\ninode = " + std::to_string(static_cast<long long>(st.st_ino) + inode_offset) + "\n");
}

void SetAside(const World& world) {
  std::filesystem::rename(world.VersionDir("go1.22.3"), world.Root() + "/store" + kTrash);
}

struct Case {
  const char* left;
  std::function<void(World&)> lay_out;
  bool kept;  // go1.22.3 is recorded with its tree afterwards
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
     true},
    {"an unrecorded tree that nothing claims", [](World& world) { world.Record({"go1.21.0"}); }, false},
    {"a claim on another tree",
     [](World& world) {
       world.Record({"go1.21.0"});
       WriteClaim(world, 1);
     },
     false},
    {"a removal killed before its record, of a tree already incomplete",
     [](World& world) {
       SetAside(world);
       std::filesystem::remove(world.Root() + "/store" + kTrash + "/go/VERSION");
     },
     false},
};

TEST(Settle, TheNextChangeOfTheStoreKeepsOrSweepsWhatAKilledRunLeft) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.left);
    World world;
    world.Record({"go1.21.0", "go1.22.3"});
    world.SetUse("go1.21.0");
    c.lay_out(world);
    const ProcessResult used = RunKelp({"use", "go1.21.0"}, world.HomeEnv());
    EXPECT_EQ(used.exit_code, 0) << used.out << used.err;
    const std::string store = ReadFile(world.StoreFile());
    const bool recorded =
        store.find("[store.go1.22.3]") != std::string::npos || store.find("[store.'go1.22.3']") != std::string::npos;
    const bool complete = Exists(world.VersionDir("go1.22.3") + "/go/VERSION");
    EXPECT_EQ(recorded && complete, c.kept) << store;
    EXPECT_EQ(Exists(world.VersionDir("go1.22.3")), c.kept);
    EXPECT_EQ(Exists(world.Root() + "/bin/go1.22.3"), c.kept) << "the launcher follows the record";
    for (const auto& entry : std::filesystem::directory_iterator(world.Root() + "/store"))
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " was left";
  }
}

}  // namespace
}  // namespace kelp::testing
