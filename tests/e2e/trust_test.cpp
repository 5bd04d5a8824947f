// Hostile and odd input at each boundary where kelp takes in what it did not
// write: every row checks that nothing outside kelp's own files changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/snapshot.hpp"
#include "tests/support/index_copy.hpp"
#include "tests/support/mirror.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tree.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

constexpr const char* kNoWineLink = "it plants a POSIX symbolic link, which Wine shows as a plain directory";

// The user's own files, which no command may touch.
void LayOutUsersFiles(const std::string& home) {
  WriteFile(home + "/victim/thesis.tex", "years of work");
  WriteFile(home + "/project/main.go", "package main\n");
  WriteFile(home + "/cache/thumbnails/a.png", "png");
  WriteFile(home + "/store/receipts.pdf", "pdf");
  WriteFile(home + "/bin/mytool", "#!/bin/sh\n");
  WriteFile(home + "/current", "the user's notes on what is current");
}

TEST(IndexNames, RecordsWithUnsafeNamesAreAsIfAbsent) {
  World world;
  LayOutUsersFiles(world.Home());
  const std::vector<std::string> hostile = {
      "go1.99.0-/../../../victim",        "go1.22.3-a:b",      "go1.22.3-x y",
      "go1.22.3-" + std::string(56, 'a'), "go1.22.3-\xc3\xa9",
  };
  std::vector<version::GoVersion> releases;
  for (const auto& name : hostile) {
    version::Version file = IndexFile(name, kOs, kArch, "archive", 3, std::string(64, 'a'));
    file.Filename = ArchiveName(name);
    releases.push_back({name, true, {file}});
  }
  world.mirror().AddFile("dl/index.json", IndexJson(releases));
  auto env = world.Env();
  const auto before = Snapshot(world.Home(), {".kelp"});
  for (const auto& name : hostile) {
    SCOPED_TRACE(name);
    const ProcessResult result = RunKelp({"install", name}, env);
    EXPECT_EQ(result.err, "no matching version found for " + name + "\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(Snapshot(world.Home(), {".kelp"}), before);
  }
  const ProcessResult search = RunKelp({"search", "--unstable"}, env);
  EXPECT_EQ(search.exit_code, 0) << search.err;
  EXPECT_EQ(search.out.find("go1.9"), std::string::npos) << search.out;
  EXPECT_FALSE(Exists(world.Root() + "/store"));
}

// Uninstall and install meet a record whose path is not the store's own.
TEST(StorePaths, AForeignPathIsLeftAloneAndItsRecordDropped) {
  struct Case {
    std::string path;  // relative to home; empty: the home itself
    bool tree_link;    // store/go1.22.3 is a link to home/project
    const char* why;
  } cases[] = {
      {"", false, "the home directory"},
      {"project", false, "a directory of the user's"},
      {".kelp/store/../../project", false, "climbs out of the store"},
      {".kelp/store/go1.21.0", false, "another version's place"},
      {".kelp/store/go1.22.3", true, "the store's place, but a link to the user's directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    if (kTargetWindows && c.tree_link) continue;  // kNoWineLink
    World world;
    LayOutUsersFiles(world.Home());
    const std::string home = world.Home();
    const std::string path = world.Shown(c.path.empty() ? home : home + "/" + c.path);
    std::filesystem::create_directories(world.Root());
    if (c.tree_link) {
      std::filesystem::create_directory(world.Root() + "/store");
      ASSERT_EQ(::symlink((home + "/project").c_str(), (world.Root() + "/store/go1.22.3").c_str()), 0);
    }
    WriteFile(world.StoreFile(), "[store.'go1.22.3']\nversion = 'go1.22.3'\npath = '" + path + "'\n");
    const auto before =
        Snapshot(home, {".kelp/store.toml", ".kelp/store.toml.lock", ".kelp/config.toml", ".kelp/config.toml.lock"});
    const ProcessResult result = RunKelp({"uninstall", "1.22.3"}, world.HomeEnv());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "Version 1.22.3 uninstalled\n");
    EXPECT_NE(result.err.find("warning: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" at " + path + ","), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(world.StoreFile()), "[store]\n");
    EXPECT_EQ(
        Snapshot(home, {".kelp/store.toml", ".kelp/store.toml.lock", ".kelp/config.toml", ".kelp/config.toml.lock"}),
        before);
  }
}

// A store moved to another disk behind a link was filled by install and
// then never emptied by removal; every command now refuses it in one line
// that says how to move the store, and changes nothing.
TEST(StorePaths, AStoreThatIsALinkIsRefusedByEveryCommand) {
  KELP_POSIX_ONLY(kNoWineLink);
  World world;
  const std::string home = world.Home();
  WriteFile(home + "/elsewhere/go1.22.3/go/VERSION", "go1.22.3");
  std::filesystem::create_directories(world.Root());
  ASSERT_EQ(::symlink((home + "/elsewhere").c_str(), (world.Root() + "/store").c_str()), 0);
  WriteFile(world.StoreFile(),
            "[store.'go1.22.3']\nversion = 'go1.22.3'\npath = '" + world.VersionDir("go1.22.3") + "'\n");
  const auto before = Snapshot(home, {".kelp/config.toml", ".kelp/config.toml.lock"});
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"list"}, {"install", "1.22.3"}, {"uninstall", "1.22.3"}, {"purge"}, {"use", "1.22.3"}}) {
    SCOPED_TRACE(args.front());
    const ProcessResult result = RunKelp(args, world.HomeEnv());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "refusing installation root " + world.Root() + ": " + world.Root() +
                              "/store is a symbolic link; to keep the store elsewhere, move the whole root there and "
                              "run kelp config -w install=<that directory>\n");
    EXPECT_EQ(Snapshot(home, {".kelp/config.toml", ".kelp/config.toml.lock"}), before);
  }
}

// profile --link puts directories under the root on PATH: a root holding the
// list separator would cut them into relative entries, so it is refused, as
// the setting and as the variable.
TEST(StorePaths, ARootWithThePathSeparatorIsRefused) {
  World world;
  auto env = world.HomeEnv();
  // Windows separates PATH entries with ';'.
  const std::string separator = kTargetWindows ? ";" : ":";
  const std::string root = world.Shown(world.Home() + "/a" + separator + "b");
  const ProcessResult written = RunKelp({"config", "-w", "install=" + root}, env);
  EXPECT_EQ(written.exit_code, 1);
  EXPECT_NE((written.out + written.err).find("PATH list separator"), std::string::npos) << written.out << written.err;
  env["KELP_INSTALL"] = root;
  const ProcessResult listed = RunKelp({"list"}, env);
  EXPECT_EQ(listed.exit_code, 1);
  EXPECT_EQ(listed.err, "installation root " + root + " contains '" + separator +
                            "', which separates PATH entries: choose a root "
                            "without it\n");
  EXPECT_FALSE(Exists(world.Home() + "/a" + separator + "b"));
}

TEST(StorePaths, InstallOverAForeignRecordPutsTheTreeInTheStore) {
  World world;
  const TempDir& scratch = world.scratch();
  const std::string home = world.Home();
  LayOutUsersFiles(home);
  const std::string archive = scratch / ArchiveName("go1.22.3");
  if (kTargetWindows) {
    WriteGoProgram(scratch / "t/go", "go1.22.3");
    WriteFile(scratch / "t/go/VERSION", "go1.22.3\n");
    ASSERT_EQ(Pack(scratch / "t", "go", archive), "");
  } else {
    ASSERT_EQ(RunBash("set -e; mkdir -p '" + scratch.path() + "/t/go/bin'; touch '" + scratch.path() +
                          "/t/go/bin/go'; echo go1.22.3 > '" + scratch.path() + "/t/go/VERSION'; tar -czf '" + archive +
                          "' -C '" + scratch.path() + "/t' go",
                      CleanEnv(scratch.path()))
                  .exit_code,
              0);
  }
  world.mirror().AddFile("go/" + ArchiveName("go1.22.3"), ReadFile(archive));
  version::Version file = IndexFile("go1.22.3", kOs, kArch, "archive", ReadFile(archive).size());
  file.Filename = ArchiveName("go1.22.3");
  world.mirror().AddFile("dl/index.json", IndexJson({{"go1.22.3", true, {file}}}));
  auto env = world.Env();
  WriteFile(world.StoreFile(), "[store.'go1.22.3']\nversion = 'go1.22.3'\npath = '" + world.Shown(home) + "'\n");
  const auto before = Snapshot(home, {".kelp"});
  const ProcessResult result = RunKelp({"install", "1.22.3"}, env);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find(" at " + world.Shown(home) + ","), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(world.VersionDir("go1.22.3") + "/go/VERSION"), "go1.22.3\n");
  EXPECT_NE(ReadFile(world.StoreFile()).find("path = '" + world.Recorded(world.VersionDir("go1.22.3")) + "'"),
            std::string::npos);
  EXPECT_EQ(Snapshot(home, {".kelp"}), before);
}

TEST(StorePaths, AForeignRecordIsStillListed) {
  World world;
  WriteFile(world.StoreFile(), "[store.'go1.22.3']\nversion = 'go1.22.3'\npath = '/opt/go1.22.3'\n");
  EXPECT_EQ(RunKelp({"list"}, world.HomeEnv()).out, "go1.22.3\n");
}

class PurgeRoots : public ::testing::Test {
 protected:
  // kelp's own files in root, as install, use and the index cache leave them.
  void LayOutKelpsFiles(const std::string& root) {
    const std::string tree = root + "/store/go1.22.3";
    WriteFile(tree + "/go/bin/" + kGoProgram, "#!/bin/sh\n");
    WriteFile(root + "/store.toml",
              "[store.'go1.22.3']\nversion = 'go1.22.3'\npath = '" + world_.Recorded(tree) + "'\n");
    WriteFile(root + "/store.toml.lock", "");
    WriteFile(root + "/cache/" + ArchiveName("go1.22.3"), "archive");
    WriteFile(root + "/cache/index.json", "[]");
    WriteFile(root + "/cache/" + IndexCopyName("http://127.0.0.1:1/dl/index.json"), "[]");
    WriteFile(root + "/cache/" + IndexCopyName("http://127.0.0.1:1/dl/index.json", ".names"), "go1.22.3\n");
    WriteFile(root + "/cache/." + ArchiveName("go1.21.0") + ".tmp-Ab12xZ", "partial");
    WriteFile(root + "/store/.go1.21.0.tmp-Ab12xZ/go/VERSION", "staging");
    WriteFile(root + "/.store.toml.tmp-Ab12xZ", "[store]\n");
    WriteFile(root + "/bin/" + LauncherName("go1.22.3"), "#!/bin/sh\nexec '" + tree + "/go/bin/go' \"$@\"\n");
    std::filesystem::remove(root + "/current");
    // Wine makes no link: kelp.exe's root has none.
    if (!kTargetWindows) {
      ASSERT_EQ(::symlink("store/go1.22.3", (root + "/current").c_str()), 0);
    }
  }

  World world_;
};

TEST_F(PurgeRoots, ARootSharedWithTheUsersFilesLosesOnlyKelpsOwn) {
  const std::string home = world_.Home();
  LayOutUsersFiles(home);
  std::filesystem::remove(home + "/current");
  const auto users = Snapshot(home);
  LayOutKelpsFiles(home);
  struct stat lock_before {};
  ASSERT_EQ(::stat((home + "/store.toml.lock").c_str(), &lock_before), 0);
  auto env = world_.HomeEnv();
  env["KELP_INSTALL"] = world_.Shown(home);
  const ProcessResult result = RunKelp({"purge"}, env);
  EXPECT_EQ(result.out, "Purged versions 1\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The lock file is the same file: a run waiting on it still excludes others.
  struct stat lock_after {};
  ASSERT_EQ(::stat((home + "/store.toml.lock").c_str(), &lock_after), 0);
  EXPECT_EQ(lock_after.st_ino, lock_before.st_ino);
  EXPECT_EQ(Snapshot(home, {".kelp", "store.toml.lock"}), users);
}

TEST_F(PurgeRoots, KelpsOwnDirectoriesGoWhenEmpty) {
  LayOutKelpsFiles(world_.Root());
  WriteFile(world_.Root() + "/cache/not-an-archive", "the user's");
  ASSERT_EQ(RunKelp({"purge"}, world_.HomeEnv()).exit_code, 0);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(world_.Root()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"cache", "config.toml", "config.toml.lock", "store.toml.lock"}));
  EXPECT_EQ(ReadFile(world_.Root() + "/cache/not-an-archive"), "the user's");
}

TEST_F(PurgeRoots, WhatALiveRunHoldsStays) {
  KELP_POSIX_ONLY("flock(1) holds the file, and Wine's locks do not see a flock");
  LayOutKelpsFiles(world_.Root());
  const std::string partial = world_.Root() + "/cache/" + ArchiveName("go1.22.3") + ".partial";
  WriteFile(partial, "half an archive");
  // flock(1) holds the file the way a downloading run does, while purge runs.
  const ProcessResult result = RunBash("flock '" + partial + "' '" + KelpBinary() + "' purge", world_.HomeEnv());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(partial), "half an archive");
  EXPECT_FALSE(Exists(world_.Root() + "/cache/index.json"));
}

TEST_F(PurgeRoots, AnEmptyRootIsUnsetAndARelativeOneIsRefused) {
  TempDir cwd;
  struct Case {
    std::map<std::string, std::string> env;
    std::string config;  // config.toml's text
    std::string err;     // empty: purge works on <home>/.kelp
    const char* why;
  } cases[] = {
      {{{"KELP_INSTALL", ""}}, "", "", "an empty variable counts as unset"},
      {{{"KELP_INSTALL", "rel/root"}},
       "",
       "installation root " + world_.Shown("rel/root") + " is not an absolute path\n",
       "relative"},
      {{}, "install = 'rel'\n", "installation root rel is not an absolute path\n", "a relative setting"},
      {{{"HOME", "home"}}, "", "home directory home is not an absolute path\n", "a relative home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Wine hands kelp.exe no HOME: its home is the profile.
    if (kTargetWindows && c.env.count("HOME") != 0) continue;
    LayOutKelpsFiles(world_.Root());
    WriteFile(world_.ConfigFile(), c.config);
    auto env = world_.HomeEnv();
    for (const auto& [name, value] : c.env) env[name] = value;
    const auto before = Snapshot(cwd.path());
    const ProcessResult result =
        RunBash("cd '" + cwd.path() + "' && exec " + KelpCommandLine() + " purge", TargetEnv(env));
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_code, c.err.empty() ? 0 : 1);
    EXPECT_EQ(Exists(world_.StoreFile()), !c.err.empty());
    EXPECT_EQ(Snapshot(cwd.path()), before) << "nothing lands in the current directory";
  }
}

}  // namespace
}  // namespace kelp::testing

namespace kelp::testing {
namespace {

// A root that another user owns or may write in is refused before anything
// is read from it or made under it.
TEST(SharedRoots, ARootAnotherUserControlsIsRefusedInOneLine) {
  KELP_POSIX_ONLY("modes and user ids are POSIX's");
  struct Case {
    std::string path;  // below the root; empty for the root itself
    mode_t mode;       // 0: leave the mode
    bool foreign;      // hand it to another user (needs root)
    std::string err;   // what the line says after the path
    const char* why;
  } cases[] = {
      {"", 0777, false, "is writable by group or others (mode 0777)", "a world-writable root"},
      {"store", 0775, false, "is writable by group or others (mode 0775)", "a group-writable store"},
      {"cache", 0, true, "is owned by another user (uid 4242)", "another user's cache"},
      {"", 0, true, "is owned by another user (uid 4242)", "another user's root"},
      // profile --link puts bin and current's target on PATH.
      {"bin", 0777, false, "is writable by group or others (mode 0777)", "a world-writable bin"},
      {"bin", 0, true, "is owned by another user (uid 4242)", "another user's bin"},
      {"current", 0, true, "is owned by another user (uid 4242)", "a current link to another user's tree"},
      // A planted tree head would anchor a forked checksum database.
      {"sumdb", 0777, false, "is writable by group or others (mode 0777)", "a world-writable sumdb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.foreign && ::geteuid() != 0) continue;
    World world;
    world.Record({"go1.22.3"});
    std::filesystem::create_directories(world.Root() + "/cache");
    std::filesystem::create_directories(world.Root() + "/bin");
    std::filesystem::create_directories(world.Root() + "/sumdb");
    std::filesystem::create_symlink("store/go1.22.3", world.Root() + "/current");
    const std::string path = c.path.empty() ? world.Root() : world.Root() + "/" + c.path;
    ASSERT_TRUE(c.mode == 0 || ::chmod(path.c_str(), c.mode) == 0);
    ASSERT_TRUE(!c.foreign || ::chown(path.c_str(), 4242, 4242) == 0);
    // Reading the settings may create an empty config.toml in the (trusted)
    // configuration directory before the root is looked at.
    const std::vector<std::string> settings = {".kelp/config.toml"};
    const auto before = Snapshot(world.Home(), settings);
    for (const std::string command : {"list", "profile", "uninstall"}) {
      SCOPED_TRACE(command);
      const ProcessResult result = RunKelp({command, "1.22.3"}, world.HomeEnv());
      EXPECT_EQ(result.exit_code, 1);
      // The default root is also the configuration directory, checked first.
      const std::string what = c.path.empty() ? "configuration directory " : "installation root ";
      EXPECT_EQ(result.err, "refusing " + what + world.Root() + ": " + path + " " + c.err + "\n");
      EXPECT_EQ(Snapshot(world.Home(), settings), before);
    }
  }
}

TEST(SharedRoots, TheStoreFileAndItsLockAreNeverOpenedThroughALink) {
  KELP_POSIX_ONLY(kNoWineLink);
  for (const std::string name : {"store.toml", "store.toml.lock"}) {
    SCOPED_TRACE(name);
    World world;
    world.Record({"go1.22.3"});
    const std::string planted = world.Home() + "/planted";
    WriteFile(planted, ReadFile(world.StoreFile()));
    std::filesystem::remove(world.Root() + "/" + name);
    ASSERT_EQ(::symlink(planted.c_str(), (world.Root() + "/" + name).c_str()), 0);
    const ProcessResult result = RunKelp({"uninstall", "1.22.3"}, world.HomeEnv());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find(world.Root() + "/" + name + ": Too many levels of symbolic links"), std::string::npos)
        << result.err;
    EXPECT_TRUE(Exists(world.VersionDir("go1.22.3")));
  }
}

}  // namespace
}  // namespace kelp::testing

namespace kelp::testing {
namespace {

// Wherever a URL with a secret is given, no message shows the secret: not
// ours, not libcurl's.
TEST(Secrets, NoMessageShowsAPasswordOrAToken) {
  World world;
  const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
  struct Case {
    std::map<std::string, std::string> env;
    std::string config;
    std::string secret;
    const char* why;
  } cases[] = {
      {{{"HTTP_PROXY", "http://user:s3/cret@" + closed}}, "", "s3/cret", "a / in the proxy's password"},
      {{{"HTTP_PROXY", "http://tok3n@" + closed}}, "", "tok3n", "a token as the proxy's user"},
      {{}, "proxy = 'http://user:hunter2@" + closed + "'\n", "hunter2", "the configured proxy"},
      {{{"KELP_VERSION", "http://user:pa55word@" + closed + "/dl/"}}, "", "pa55word", "the index URL"},
      {{{"KELP_VERSION", "http://tok3n@" + closed + "/dl/"}}, "", "tok3n", "a token in the index URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WriteFile(world.ConfigFile(), c.config);
    auto env = world.HomeEnv();
    // Requests to loopback skip the environment's proxy; this name is never
    // resolved, since the request goes to the proxy on loopback.
    env["KELP_VERSION"] = "http://index.invalid/dl/";
    for (const auto& [name, value] : c.env) env[name] = value;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"search"}, {"install", "1.22.3"}, {"config"}}) {
      SCOPED_TRACE(args[0]);
      const ProcessResult result = RunKelp(args, env);
      EXPECT_EQ((result.out + result.err).find(c.secret), std::string::npos) << result.out << result.err;
      EXPECT_TRUE(args[0] == "config" || result.err.find("xxxxx") != std::string::npos) << result.err;
    }
  }
}

// A killed settings write leaves a 0600 copy of the file, proxy password and
// all; the next write sweeps it once no run holds it, and purge takes it too.
TEST(Secrets, LeftoverCopiesOfTheSettingsAreSweptAndPurged) {
  World world;
  TempDir root;
  auto env = world.HomeEnv();
  env["KELP_INSTALL"] = world.Shown(root.path());
  const std::string old_copy = world.Root() + "/.config.toml.tmp-Ab12xZ";
  const std::string new_copy = world.Root() + "/.config.toml.tmp-Cd34yW";
  WriteFile(old_copy, "proxy = 'http://user:secret@proxy:3128'\n");
  WriteFile(new_copy, "proxy = 'http://user:secret@proxy:3128'\n");
  ASSERT_EQ(RunBash("touch -d '2 minutes ago' '" + old_copy + "'", env).exit_code, 0);
  ASSERT_EQ(RunKelp({"config", "-w", "mirror=http://127.0.0.1:9/go/"}, env).exit_code, 0);
  EXPECT_FALSE(Exists(old_copy));
  EXPECT_TRUE(Exists(new_copy)) << "a young one may belong to a live run";
  ASSERT_EQ(RunKelp({"purge"}, env).exit_code, 0);
  EXPECT_FALSE(Exists(new_copy));
  if (kTargetWindows) return;  // Windows keeps no mode
  struct stat st {};
  ASSERT_EQ(::stat(world.ConfigFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace kelp::testing

namespace kelp::testing {
namespace {

// store.toml could not hold the path, and every later command would fail
// reading it: the root is refused before anything is written.
TEST(InstallRoots, ARootThatIsNotUtf8IsRefusedBeforeAnythingIsWritten) {
  KELP_POSIX_ONLY(
      "a Windows program's arguments and environment are UTF-16: no name reaches it as bytes that are not UTF-8");
  World world;
  std::filesystem::create_directories(world.Root());
  const std::string root = world.Home() + "/caf\xe9";
  world.mirror().AddFile("dl/index.json", IndexJson({{"go1.22.3", true, {IndexFile("go1.22.3", kOs, kArch)}}}));
  auto env = world.Env();
  env["KELP_INSTALL"] = root;
  const auto before = Snapshot(world.Home(), {".kelp/config.toml"});
  for (const std::string command : {"install", "list", "purge"}) {
    SCOPED_TRACE(command);
    const ProcessResult result = RunKelp({command, "1.22.3"}, env);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "installation root " + root + " is not valid UTF-8, which store.toml cannot hold\n");
    EXPECT_EQ(Snapshot(world.Home(), {".kelp/config.toml"}), before);
  }
  env["KELP_INSTALL"] = world.Home() + "/caf\xc3\xa9";
  EXPECT_EQ(RunKelp({"list"}, env).exit_code, 0) << "UTF-8 beyond ASCII is fine";
}

}  // namespace
}  // namespace kelp::testing

namespace kelp::testing {
namespace {

// A record whose path lies outside the store is neither removed nor run:
// exec ran the go found there, and profile put it on PATH.
TEST(StorePaths, AForeignRecordIsNeitherUsedNorRun) {
  World world;
  const std::string elsewhere = world.Home() + "/project";
  WriteFile(elsewhere + "/go/VERSION", "go1.22.3\n");
  WriteGoProgram(elsewhere + "/go", "ran");
  WriteFile(world.StoreFile(), "[store.'go1.22.3']\nversion = 'go1.22.3'\npath = '" + world.Shown(elsewhere) + "'\n");
  world.SetUse("go1.22.3");
  const std::vector<std::string> locks = {".kelp/store.toml.lock", ".kelp/config.toml.lock"};
  const auto before = Snapshot(world.Home(), locks);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"exec", "1.22.3", "--", "go"}, {"use", "1.22.3"}, {"profile", "--shell", "bash"}}) {
    SCOPED_TRACE(args.front());
    const ProcessResult result = RunKelp(args, world.HomeEnv());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(IsOneLine(result.err)) << result.err;
    EXPECT_NE(result.err.find("store.toml records go1.22.3 at " + world.Shown(elsewhere) +
                              ", outside the store: not used; reinstall it with \"kelp install go1.22.3\"\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Snapshot(world.Home(), locks), before);
  }
}

// use checks the current link before it writes anything: a `current` of the
// user's fails the run and leaves the setting as it was.
TEST(StorePaths, AFailedUseChangesNothing) {
  World world;
  world.Record({"go1.21.0", "go1.22.3"});
  world.SetUse("go1.21.0");
  WriteFile(world.Root() + "/current/notes.txt", "the user's");
  const std::vector<std::string> locks = {".kelp/store.toml.lock", ".kelp/config.toml.lock"};
  const auto before = Snapshot(world.Home(), locks);
  const ProcessResult result = RunKelp({"use", "1.22.3"}, world.HomeEnv());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, world.Shown(world.Root() + "/current") + " is not a symbolic link; kelp leaves it alone\n");
  EXPECT_EQ(Snapshot(world.Home(), locks), before);
}

// store.toml is data, 0644; what kelp keeps to itself is 0600; nothing of
// kelp's outside the trees and launchers may be run.
TEST(FileModes, OnlyTreesAndLaunchersAreExecutable) {
  KELP_POSIX_ONLY("Windows has no execute bits");
  World world;
  world.Publish("go1.22.3");
  ASSERT_EQ(world.Kelp({"install", "1.22.3", "--use"}).exit_code, 0);
  ASSERT_EQ(world.Kelp({"config", "-w", "mirror=" + world.mirror().url("/go/")}).exit_code, 0);
  struct stat st {};
  ASSERT_EQ(::stat(world.StoreFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(world.ConfigFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  for (auto entry = std::filesystem::recursive_directory_iterator(world.Root());
       entry != std::filesystem::recursive_directory_iterator(); ++entry) {
    const std::string name = entry->path().filename();
    if (entry.depth() == 0 && (name == "store" || name == "bin")) entry.disable_recursion_pending();
    if (!entry->is_regular_file() || entry->is_symlink()) continue;
    ASSERT_EQ(::stat(entry->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u) << entry->path();
  }
}

}  // namespace
}  // namespace kelp::testing
