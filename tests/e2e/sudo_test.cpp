// Under sudo, kelp works in the invoking user's home as the password
// database gives it, and hands what it creates there to that user. The
// database is a file of the test's own, read through nss_wrapper.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/e2e/snapshot.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

// In the build's own multiarch directory: an arm64 build under qemu-user
// finds the arm64 copy in the sysroot.
constexpr const char* kNssWrapper = "/usr/lib/" KELP_LIBRARY_ARCH "/libnss_wrapper.so";
constexpr uid_t kUid = 4242;
constexpr gid_t kGid = 4343;

class SudoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KELP_POSIX_ONLY("sudo, user ids and the password database are POSIX's: Windows hands a program no SUDO_USER");
    if (::geteuid() != 0) GTEST_SKIP() << "handing files over needs root";
    if (!Exists(kNssWrapper)) GTEST_SKIP() << "no nss_wrapper (scripts/setup installs it)";
    std::filesystem::create_directories(user_home());
    std::filesystem::create_directories(root_home());
    WriteFile(world_.scratch() / "passwd", "root:x:0:0:root:" + root_home() +
                                               ":/bin/sh\nalice:x:" + std::to_string(kUid) + ":" +
                                               std::to_string(kGid) + ":Alice:" + user_home() + ":/bin/sh\n");
    WriteFile(world_.scratch() / "group", "root:x:0:\nalice:x:" + std::to_string(kGid) + ":\n");
  }
  std::string user_home() const { return world_.Home(); }
  std::string root_home() const { return world_.scratch() / "root"; }

  std::map<std::string, std::string> Env(const std::string& sudo_user) const {
    auto env = CleanEnv(root_home());
    env["SUDO_USER"] = sudo_user;
    env["LD_PRELOAD"] = kNssWrapper;
    env["NSS_WRAPPER_PASSWD"] = world_.scratch() / "passwd";
    env["NSS_WRAPPER_GROUP"] = world_.scratch() / "group";
    // The sanitizer runtime need not come first when a library is preloaded.
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    return env;
  }

  World world_{"users/alice"};
};

TEST_F(SudoTest, WorksInTheUsersHomeAndHandsWhatItMakesToThem) {
  const auto env = Env("alice");
  world_.Record({"go1.22.3"});
  ASSERT_EQ(::chown(world_.StoreFile().c_str(), kUid, kGid), 0);
  ASSERT_EQ(::chown((user_home() + "/.kelp").c_str(), kUid, kGid), 0);
  ASSERT_EQ(::chown((user_home() + "/.kelp/store").c_str(), kUid, kGid), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(user_home() + "/.kelp/store"))
    ASSERT_EQ(::chown(entry.path().c_str(), kUid, kGid), 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"list"}, {"config", "-w", "mirror=http://127.0.0.1:9/go/"}, {"use", "1.22.3"}}) {
    const ProcessResult result = RunKelp(args, env);
    ASSERT_EQ(result.exit_code, 0) << result.err;
  }
  const std::string root = user_home() + "/.kelp";
  ASSERT_TRUE(Exists(root + "/config.toml"));
  ASSERT_TRUE(Exists(root + "/store.toml"));
  ASSERT_TRUE(std::filesystem::is_symlink(root + "/current"));
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUid) << entry.path();
    EXPECT_EQ(st.st_gid, kGid) << entry.path();
    ++checked;
  }
  EXPECT_GE(checked, 3) << "config.toml, its lock and store.toml at least";
  struct stat dir {};
  ASSERT_EQ(::stat(root.c_str(), &dir), 0);
  EXPECT_EQ(dir.st_uid, kUid);
  EXPECT_TRUE(Snapshot(root_home()).empty()) << "nothing in root's own home";
}

TEST_F(SudoTest, AnInstalledTreeIsTheUsersToUninstallLater) {
  const TempDir& scratch = world_.scratch();
  const std::string archive = scratch / ArchiveName("go1.22.3");
  ASSERT_EQ(
      RunBash("set -e; mkdir -p '" + scratch.path() + "/t/go/bin'; echo go1.22.3 > '" + scratch.path() +
                  "/t/go/VERSION'; printf '#!/bin/sh\\n' > '" + scratch.path() + "/t/go/bin/go'; ln -s VERSION '" +
                  scratch.path() + "/t/go/link'; tar -czf '" + archive + "' -C '" + scratch.path() + "/t' go",
              CleanEnv(scratch.path()))
          .exit_code,
      0);
  world_.mirror().AddFile("go/" + ArchiveName("go1.22.3"), ReadFile(archive));
  version::Version file = IndexFile("go1.22.3", kOs, kArch, "archive", ReadFile(archive).size());
  file.Filename = ArchiveName("go1.22.3");
  world_.mirror().AddFile("dl/index.json", IndexJson({{"go1.22.3", true, {file}}}));
  auto env = Env("alice");
  env["KELP_VERSION"] = world_.mirror().url("/dl/index.json");
  env["KELP_MIRROR"] = world_.mirror().url("/go/");
  const ProcessResult result = RunKelp({"install", "1.22.3", "--use"}, env);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string root = user_home() + "/.kelp";
  ASSERT_TRUE(Exists(root + "/store/go1.22.3/go/VERSION"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUid) << entry.path();
  }
}

TEST_F(SudoTest, AUserTheDatabaseDoesNotKnowIsAClearError) {
  const auto everything = [&] { return std::make_pair(Snapshot(world_.scratch().path()), Snapshot(user_home())); };
  const auto before = everything();
  for (const std::string user : {"../x", "bob", "alice/../../etc"}) {
    SCOPED_TRACE(user);
    const ProcessResult result = RunKelp({"list"}, Env(user));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "SUDO_USER " + user + " is not a user of this system\n");
    EXPECT_EQ(everything(), before);
  }
}

// A link in the user's home that leads out of it: what kelp makes at its
// end stays root's.
TEST_F(SudoTest, NothingOutsideTheHomeIsHandedOverThroughALink) {
  const std::string elsewhere = world_.scratch() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, user_home() + "/.kelp");
  const ProcessResult result = RunKelp({"config", "-w", "mirror=http://127.0.0.1:9/go/"}, Env("alice"));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  ASSERT_TRUE(Exists(elsewhere + "/config.toml"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(elsewhere)) {
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << entry.path();
  }
}

// Root working for alice refuses her bin, cache or store when it is a link:
// it would write as root wherever the link points.
TEST_F(SudoTest, RootWritesNothingThroughTheUsersLinks) {
  for (const char* name : {"bin", "cache", "store"}) {
    SCOPED_TRACE(name);
    const std::string rootowned = world_.scratch() / (std::string("rootowned-") + name);
    std::filesystem::create_directories(rootowned);
    std::filesystem::create_directories(user_home() + "/.kelp");
    std::filesystem::create_directory_symlink(rootowned, user_home() + "/.kelp/" + name);
    const ProcessResult result = RunKelp({"list"}, Env("alice"));
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_NE(result.err.find(user_home() + "/.kelp/" + name + " is a symbolic link"), std::string::npos) << result.err;
    EXPECT_TRUE(std::filesystem::is_empty(rootowned));
    std::filesystem::remove(user_home() + "/.kelp/" + name);
  }
}

// sudo -u alice keeps the caller's SUDO_USER: kelp, not root, works in its
// own home and never looks the caller up.
TEST_F(SudoTest, SudoUserCountsOnlyForARunAsRoot) {
  auto env = Env("bob");
  env["HOME"] = user_home();
  ASSERT_EQ(::chown(user_home().c_str(), kUid, kGid), 0);
  // Its way in, through the directories above the home.
  const std::filesystem::path users = std::filesystem::path(user_home()).parent_path();
  for (const std::filesystem::path& dir : {users.parent_path(), users}) ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  const ProcessResult result = RunProcess({"/usr/bin/setpriv", "--reuid=" + std::to_string(kUid),
                                           "--regid=" + std::to_string(kGid), "--clear-groups", KelpBinary(), "list"},
                                          env);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(Exists(user_home() + "/.kelp/store.toml"));
}

}  // namespace
}  // namespace kelp::testing
