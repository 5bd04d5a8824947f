/*
 * Runs kelp's uninstall, prune and purge as separate processes on a throwaway home, then checks
 * the output, the exit code, the store file and the directories left behind. Each test builds its
 * own World and records versions in it, so tests share no state. Within a test the order of calls
 * matters, because later steps run on what earlier ones left. The helpers near the end run kelp
 * inside a private mount namespace for the file system test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

// Covers the alias `ui` too. The message repeats the version as it was typed: `1.22.3` gives
// "Version 1.22.3", while `go1.21.0` further down keeps its prefix.
TEST(Uninstall, RemovesRecordTreeAndUseInThatOrder) {
  World world;
  world.Record({"go1.21.0", "go1.22.3"});
  world.SetUse("go1.22.3");
  ProcessResult result = RunKelp({"ui", "1.22.3"}, world.HomeEnv());
  EXPECT_EQ(result.out, "Version 1.22.3 uninstalled\n");
  // A shell linked to the version in use had nothing to run and was not told.
  EXPECT_EQ(result.err,
            "warning: go1.22.3 was the version in use; no version is in use now: pick one with kelp use <version>\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(Exists(world.VersionDir("go1.22.3")));
  EXPECT_TRUE(Exists(world.VersionDir("go1.21.0")));
  // The name is sought in the whole file, so a leftover in a table header or in a value would fail
  // alike.
  EXPECT_EQ(ReadFile(world.StoreFile()).find("go1.22.3"), std::string::npos);
  EXPECT_EQ(RunKelp({"current"}, world.HomeEnv()).err, "no using version\n");

  result = RunKelp({"uninstall", "go1.21.0"}, world.HomeEnv());
  EXPECT_EQ(result.out, "Version go1.21.0 uninstalled\n");
  EXPECT_EQ(result.err, "") << "nothing was in use";
  // Removing the last record leaves the file in place with an empty table; purge, by contrast,
  // deletes the file.
  EXPECT_EQ(ReadFile(world.StoreFile()), "[store]\n");
}

TEST(Uninstall, KeepsUseOfAnotherVersionAndToleratesAMissingTree) {
  World world;
  world.Record({"go1.21.0", "go1.22.3"});
  world.SetUse("go1.21.0");
  // The tree is deleted behind kelp's back while its record stays, so uninstall meets a record
  // with no directory and must still succeed.
  std::filesystem::remove_all(world.VersionDir("go1.22.3"));
  const ProcessResult result = RunKelp({"uninstall", "1.22.3"}, world.HomeEnv());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "Version 1.22.3 uninstalled\n");
  EXPECT_TRUE(world.IsUseStderr(result.err, "go1.21.0")) << result.err;
  EXPECT_EQ(RunKelp({"current"}, world.HomeEnv()).out, "go1.21.0\n");
}

TEST(Uninstall, RefusalsChangeNothing) {
  World world;
  world.Record({"go1.19", "go1.19.13", "go1.19rc2", "go1.22.3"});
  // Taken before the first refusal and compared byte for byte after each one, so even a rewrite
  // that only reorders the records would fail.
  const std::string store = ReadFile(world.StoreFile());
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"uninstall"}, "no version specified\n"},
      {{"uninstall", "abc"}, "invalid version abc\n"},
      {{"uninstall", "1.21.0"}, "1.21.0 not installed\n"},
      // Removing is never a guess: 1.19 removed go1.19, where use and exec
      // take the line's newest patch.
      {{"uninstall", "1.19"},
       "1.19 is a language version, not a release; name one of its installed releases: go1.19.13, go1.19, "
       "go1.19rc2\n"},
      {{"uninstall", "1.21"}, "1.21 not installed\n"},
  };
  // The two bare lines differ: 1.19 has installed releases, so the error lists them newest first
  // with the pre-release last, while 1.21 has none and gets the plain "not installed".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const ProcessResult result = RunKelp(c.args, world.HomeEnv());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(ReadFile(world.StoreFile()), store);
    EXPECT_TRUE(Exists(world.VersionDir("go1.22.3")));
    EXPECT_TRUE(Exists(world.VersionDir("go1.19")));
  }
  // With its prefix, go1.19 names exactly one release, so the name refused as a bare 1.19 is
  // accepted here, and go1.19.13 must survive it.
  EXPECT_EQ(RunKelp({"uninstall", "go1.19"}, world.HomeEnv()).out, "Version go1.19 uninstalled\n");
  EXPECT_TRUE(Exists(world.VersionDir("go1.19.13")));
  // -s silences the error text as well, which leaves the exit code as the only sign of a refusal.
  const ProcessResult silenced = RunKelp({"-s", "uninstall", "abc"}, world.HomeEnv());
  EXPECT_EQ(silenced.out + silenced.err, "");
}

// prune removes the older patches and the pre-releases of a line with a
// stable release, by uninstall's steps, and keeps the version in use and
// what --keep names; a dry run changes nothing.
TEST(Prune, RemovesWhatANewerPatchSupersedes) {
  World world;
  // Each line tests one rule. In 1.20 the older patch stays because it is in use. In 1.21 patch 13
  // beats patch 3, which holds only when patches compare as numbers, since as text "13" sorts
  // before "3"; rc2 goes as well. In 1.22 there is no stable release, so rc1 stays.
  world.Record({"go1.20.1", "go1.20.5", "go1.21.3", "go1.21.13", "go1.21rc2", "go1.22rc1"});
  world.SetUse("go1.20.1");
  const std::string store = ReadFile(world.StoreFile());
  ProcessResult got = RunKelp({"prune", "--dry-run"}, world.HomeEnv());
  EXPECT_EQ(got.out,
            "go1.21.3\t(superseded by go1.21.13)\ngo1.21rc2\t(superseded by go1.21.13)\n"
            "Would prune 2 versions; kelp prune removes them\n");
  EXPECT_EQ(got.exit_code, 0);
  got = RunKelp({"prune", "--dry-run", "--json"}, world.HomeEnv());
  EXPECT_EQ(got.out,
            "[\n  {\"version\": \"go1.21.3\", \"path\": " + JsonQuote(world.Shown(world.VersionDir("go1.21.3"))) +
                ", \"superseded_by\": \"go1.21.13\"},\n  {\"version\": \"go1.21rc2\", \"path\": " +
                JsonQuote(world.Shown(world.VersionDir("go1.21rc2"))) + ", \"superseded_by\": \"go1.21.13\"}\n]\n");
  // With --json the summary moves from stdout to stderr, so that stdout holds nothing but the JSON
  // array.
  EXPECT_EQ(got.err, "Would prune 2 versions; kelp prune removes them\n") << "tips stay out of the document";
  EXPECT_EQ(ReadFile(world.StoreFile()), store) << "a dry run removes nothing";

  // Of the two kept names only 1.21.3 matches something installed; 1.19 matches nothing and is
  // accepted without an error. That leaves rc2 as the one removal.
  got = RunKelp({"prune", "--keep", "1.21.3,1.19"}, world.HomeEnv());
  EXPECT_EQ(got.out, "Version go1.21rc2 uninstalled\nPruned 1 versions\n");
  EXPECT_TRUE(world.IsUseStderr(got.err, "go1.20.1")) << got.err;
  EXPECT_EQ(got.exit_code, 0);
  // --keep holds for a single run: without it, the go1.21.3 spared a moment ago is removed.
  got = RunKelp({"prune"}, world.HomeEnv());
  EXPECT_EQ(got.out, "Version go1.21.3 uninstalled\nPruned 1 versions\n");
  EXPECT_EQ(RunKelp({"list"}, world.HomeEnv()).out, "go1.22rc1\ngo1.21.13\ngo1.20.5\ngo1.20.1 (*)\n");
  EXPECT_FALSE(Exists(world.VersionDir("go1.21.3")));
  // Sorted because directory entries come in no set order. The exact comparison also catches a
  // stray directory that `list` would not show.
  std::vector<std::string> left = World::Entries(world.StoreDir());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"go1.20.1", "go1.20.5", "go1.21.13", "go1.22rc1"})) << "no trash left";
  EXPECT_EQ(RunKelp({"prune"}, world.HomeEnv()).out, "Pruned 0 versions\n");

  got = RunKelp({"prune", "--keep", "abc"}, world.HomeEnv());
  EXPECT_EQ(got.err, "invalid version for --keep: abc\n");
  EXPECT_EQ(got.exit_code, 1);
}

TEST(Purge, RemovesOnlyWhatKelpOwnsAndKeepsEverySettingButUse) {
  World world;
  world.Record({"go1.20.1", "go1.21.0", "go1.22.3"});
  auto env = world.HomeEnv();
  // Asserted, not just expected: the checks on mirror and use at the end mean nothing unless both
  // settings were written first.
  ASSERT_EQ(RunKelp({"config", "-w", "mirror=http://127.0.0.1:9/go/", "use=go1.22.3"}, env).exit_code, 0);
  WriteFile(world.Root() + "/cache/" + ArchiveName("go1.22.3"), "partial");
  WriteFile(world.Root() + "/notes.txt", "the user's own file");
  // A `current` that is no link is not kelp's: it stays, and stops nothing.
  std::filesystem::remove(world.Root() + "/current");
  // This has to follow the removal above. Were `current` still a link, the write would go through
  // it into the linked tree.
  WriteFile(world.Root() + "/current/notes.txt", "the user's own directory");

  const ProcessResult result = RunKelp({"purge"}, env);
  EXPECT_EQ(result.out, "Purged versions 3\n");
  EXPECT_EQ(result.exit_code, 0);
  for (const char* gone : {"/store", "/cache", "/store.toml"}) EXPECT_FALSE(Exists(world.Root() + gone)) << gone;
  EXPECT_EQ(ReadFile(world.Root() + "/notes.txt"), "the user's own file");
  EXPECT_EQ(ReadFile(world.Root() + "/current/notes.txt"), "the user's own directory");
  const std::string config = ReadFile(world.ConfigFile());
  EXPECT_NE(config.find("mirror = 'http://127.0.0.1:9/go/'"), std::string::npos) << config;
  // The setting is emptied, not dropped, since the version it named no longer exists.
  EXPECT_NE(config.find("use = ''"), std::string::npos) << config;
  EXPECT_EQ(RunKelp({"list"}, env).out, "");
  // A second purge finds no store file and no store directory, and still succeeds with a count of
  // zero.
  EXPECT_EQ(RunKelp({"purge"}, env).out, "Purged versions 0\n");
}

// The root is the home directory itself, so purge may delete only the names it owns there and
// never the root as a whole. The record has no tree behind it, yet it counts as one purged
// version.
TEST(Purge, ARootInTheUsersHomeKeepsTheUsersFiles) {
  World world;
  auto env = world.HomeEnv();
  env["KELP_INSTALL"] = world.Shown(world.Home());
  WriteFile(world.Home() + "/project/main.go", "package main\n");
  WriteFile(world.Home() + "/store.toml", "[store]\n[store.'go1.22.3']\nversion = 'go1.22.3'\n");
  EXPECT_EQ(RunKelp({"purge"}, env).out, "Purged versions 1\n");
  EXPECT_EQ(ReadFile(world.Home() + "/project/main.go"), "package main\n");
  EXPECT_FALSE(Exists(world.Home() + "/store.toml"));
}

// Once it failed part-way on a `bin` that is a link, after deleting a tree
// and before dropping its record; and it never took what a killed
// uninstall left under a final name or a trash name.
TEST(Purge, RemovesEveryTreeOfTheStoreAndLeavesALinkedBinAlone) {
  KELP_POSIX_ONLY("it plants a POSIX symbolic link as bin, which Wine shows as a plain directory");
  World world;
  world.Record({"go1.22.3"});
  WriteFile(world.Root() + "/store/go1.21.0/go/src/half.go", "an unrecorded half tree");
  WriteFile(world.Root() + "/store/.go1.20.1.trash-Ab12xZ/go/VERSION", "go1.20.1");
  const std::string elsewhere = world.Home() + "/tools";
  WriteFile(elsewhere + "/go1.22.3", "the user's own program");
  ASSERT_EQ(::symlink(elsewhere.c_str(), (world.Root() + "/bin").c_str()), 0);
  const ProcessResult result = RunKelp({"purge"}, world.HomeEnv());
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  // The count follows the records, not the directories: three trees lie in the store, but only
  // go1.22.3 is recorded.
  EXPECT_EQ(result.out, "Purged versions 1\n");
  EXPECT_FALSE(Exists(world.Root() + "/store"));
  EXPECT_FALSE(Exists(world.StoreFile()));
  // Shows that the link was not followed: the file behind it carries the name of the purged
  // version and still survives.
  EXPECT_EQ(ReadFile(elsewhere + "/go1.22.3"), "the user's own program");
}

// Without a readable store file purge cannot tell what is recorded, so it must fail before
// deleting anything. The error names the file, and its broken text stays as it was for the user to
// repair.
TEST(Purge, MalformedStoreRemovesNothing) {
  World world;
  world.Record({"go1.22.3"});
  WriteFile(world.StoreFile(), "[store\n");
  const ProcessResult result = RunKelp({"purge"}, world.HomeEnv());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find(world.Shown(world.StoreFile())), std::string::npos) << result.err;
  EXPECT_TRUE(Exists(world.VersionDir("go1.22.3")));
  EXPECT_EQ(ReadFile(world.StoreFile()), "[store\n");
}

// Mounts are made in a mount namespace of the run's own, so the test leaves
// none behind; that needs root and unshare.
bool CanMount() { return RunBash("unshare --mount --propagation private true", CleanEnv("/")).exit_code == 0; }

// Makes one word for the shell. Inside single quotes nothing can be escaped, so each quote closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs kelp once with `mount` (a shell command) in effect.
ProcessResult KelpMounted(const World& world, const std::string& mount, const std::vector<std::string>& args) {
  // The && keeps kelp from running on an unmounted tree if the mount fails, and exec makes kelp's
  // exit code that of the run.
  std::string run = mount + " && exec " + Quoted(KelpBinary());
  for (const std::string& arg : args) run += " " + Quoted(arg);
  // The command is quoted a second time because two shells read it: the outer one strips this
  // layer, the inner bash the quotes around each argument.
  return RunBash("exec unshare --mount --propagation private bash -c " + Quoted(run), world.Env());
}

// Removal never crosses into another file system: a tree with a mount inside
// is refused before anything changes, the mount named; a mount at a store
// entry is left as it is with a warning, and nothing else is kept from
// working.
TEST(Removal, StaysOnOneFileSystem) {
  KELP_POSIX_ONLY("it mounts in a Linux mount namespace, which Wine's drives do not show as mounts");
  if (!CanMount()) GTEST_SKIP() << "mounts need root and a mount namespace";
  World world;
  world.Record({"go1.21.0", "go1.22.3"});
  world.SetUse("go1.21.0");
  const std::string outside = world.scratch() / "outside";
  WriteFile(outside + "/precious", "kept\n");
  const std::string inside = world.VersionDir("go1.22.3") + "/go/pkg/mnt";
  std::filesystem::create_directories(inside);
  // A bind mount can show the same device number as the tree around it, so comparing device
  // numbers alone need not reveal it.
  const std::string bind = "mount --bind " + Quoted(outside) + " " + Quoted(inside);
  const std::string store_before = ReadFile(world.StoreFile());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"uninstall", "go1.22.3"}, std::vector<std::string>{"purge"}}) {
    SCOPED_TRACE(args[0]);
    const ProcessResult refused = KelpMounted(world, bind, args);
    EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
    EXPECT_TRUE(IsOneLine(refused.err)) << refused.err;
    EXPECT_NE(refused.err.find("mounted at " + inside), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(outside + "/precious"), "kept\n");
    EXPECT_EQ(ReadFile(world.StoreFile()), store_before);
    // The mount vanished with kelp's namespace, so this looks at the plain tree and shows that the
    // refusal came before any deletion.
    EXPECT_TRUE(Exists(world.VersionDir("go1.22.3") + "/go/VERSION"));
  }

  // A file system at a store entry of its own, as one at an unrecorded name.
  world.Publish("go1.20.1");
  const std::string tmpfs = "mount -t tmpfs tmpfs " + Quoted(world.VersionDir("go1.19.0"));
  std::filesystem::create_directories(world.VersionDir("go1.19.0"));
  // The three commands build on each other: use and uninstall need the version that install put
  // there, all with the foreign mount beside it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"install", "go1.20.1"}, std::vector<std::string>{"use", "go1.20.1"},
        std::vector<std::string>{"uninstall", "go1.20.1"}}) {
    SCOPED_TRACE(args[0]);
    const ProcessResult run = KelpMounted(world, tmpfs, args);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  }
  // Recorded, its record goes and the mount stays.
  std::filesystem::remove_all(inside);
  // The tmpfs covers the version's real tree, so kelp sees an empty mount point there. Once the
  // run ends the tree shows again, which the last check relies on.
  const ProcessResult at_entry =
      KelpMounted(world, "mount -t tmpfs tmpfs " + Quoted(world.VersionDir("go1.22.3")), {"uninstall", "go1.22.3"});
  EXPECT_EQ(at_entry.exit_code, 0) << at_entry.err;
  EXPECT_NE(at_entry.err.find(world.VersionDir("go1.22.3") + " is a mount point: left as it is"), std::string::npos)
      << at_entry.err;
  EXPECT_EQ(ReadFile(world.StoreFile()).find("go1.22.3"), std::string::npos);
  EXPECT_TRUE(Exists(world.VersionDir("go1.22.3") + "/go/VERSION")) << "what lay under the mount";
}

}  // namespace
}  // namespace kelp::testing
