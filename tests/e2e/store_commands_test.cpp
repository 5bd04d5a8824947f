#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

struct Expect {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int exit_code;
};

void Check(const World& world, const Expect& want) {
  std::string line = "kelp";
  for (const std::string& arg : want.args) line += " '" + arg + "'";
  SCOPED_TRACE(line);
  const ProcessResult got = RunKelp(want.args, world.HomeEnv());
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.err, want.err);
  EXPECT_EQ(got.exit_code, want.exit_code);
}

TEST(ListE2E, FreshMachine) {
  World world;
  // The tip goes to standard error: an empty list prints nothing.
  const std::string tip =
      "No version installed: kelp install installs the newest stable release, kelp search lists them\n";
  Check(world, {{"list"}, "", tip, 0});
  EXPECT_TRUE(Exists(world.StoreFile()));
  EXPECT_EQ(ReadFile(world.StoreFile()), "");
  Check(world, {{"list", "--count"}, "0\n", "", 0});
  Check(world, {{"list", "--json"}, "[]\n", "", 0});
  Check(world, {{"ls"}, "", tip, 0});
  Check(world, {{"-s", "ls"}, "", "", 0});
}

TEST(ListE2E, OrdersMarksFiltersAndCounts) {
  World world;
  world.Record({"go1.9.7", "go1.10.8", "go1.21.0", "go1.21rc2", "go1.22.3"});
  world.SetUse("go1.21.0");
  const std::vector<Expect> cases = {
      {{"list"}, "go1.22.3\ngo1.21.0 (*)\ngo1.21rc2\ngo1.10.8\ngo1.9.7\n", "", 0},
      {{"ls", "--ascend"}, "go1.9.7\ngo1.10.8\ngo1.21rc2\ngo1.21.0 (*)\ngo1.22.3\n", "", 0},
      {{"list", "1.21"}, "go1.21.0 (*)\ngo1.21rc2\n", "", 0},
      {{"list", "^go1.[0-9]\\."}, "go1.9.7\n", "", 0},
      {{"list", "-n", "2"}, "go1.22.3\ngo1.21.0 (*)\n", "", 0},
      {{"list", "--lines", "2", "--ascend"}, "go1.9.7\ngo1.10.8\n", "", 0},
      {{"list", "-c", "rc|beta"}, "1\n", "", 0},
      {{"list", "a)(b"}, "", "No installed version matches a)(b\n", 0},
  };
  for (const Expect& c : cases) Check(world, c);
}

TEST(ListE2E, LineCountRules) {
  World world;
  std::vector<std::string> names;
  for (int i = 0; i < 25; ++i) names.push_back("go1." + std::to_string(i) + ".1");
  world.Record(names);
  std::string newest;
  for (int i = 24; i >= 5; --i) newest += "go1." + std::to_string(i) + ".1\n";
  std::string oldest;
  for (int i = 0; i < 20; ++i) oldest += "go1." + std::to_string(i) + ".1\n";
  const std::vector<Expect> cases = {
      {{"list"}, newest, "", 0},
      {{"list", "--ascend"}, oldest, "", 0},
      {{"list", "-n", "0", "--ascend"}, oldest, "", 0},
      {{"list", "--count"}, "20\n", "", 0},
      {{"list", "--count", "--lines", "-1"}, "25\n", "", 0},
      {{"list", "--count", "-n", "5"}, "5\n", "", 0},
      {{"list", "--count", "-n", "-7", "^go1.2"}, "6\n", "", 0},
  };
  for (const Expect& c : cases) Check(world, c);
}

TEST(ListE2E, BadPatternIsOneLineOnStandardError) {
  World world;
  world.Record({"go1.22.3"});
  const std::vector<std::vector<std::string>> runs = {{"list", "("}, {"-s", "list", "("}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.front());
    const ProcessResult got = RunKelp(args, world.HomeEnv());
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find("`(`: missing ): ("), std::string::npos) << got.err;
    ASSERT_FALSE(got.err.empty());
    EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << got.err;
    EXPECT_EQ(got.exit_code, 1);
  }
}

TEST(ListE2E, JsonFollowsTheSameFilters) {
  World world;
  world.Record({"go1.21.0", "go1.22.3", "go1.22rc1"});
  world.SetUse("go1.22.3");
  const std::string v22 =
      "{\"version\": \"go1.22.3\", \"path\": " + JsonQuote(world.Shown(world.VersionDir("go1.22.3"))) +
      ", \"in_use\": true, \"source\": \"index\"}";
  const std::string v21 =
      "{\"version\": \"go1.21.0\", \"path\": " + JsonQuote(world.Shown(world.VersionDir("go1.21.0"))) +
      ", \"in_use\": false, \"source\": \"index\"}";
  const std::vector<Expect> cases = {
      {{"list", "--json", "^go1.2[12]\\."}, "[\n  " + v22 + ",\n  " + v21 + "\n]\n", "", 0},
      {{"list", "--json", "--ascend", "-n", "1"}, "[\n  " + v21 + "\n]\n", "", 0},
      {{"list", "--json", "nosuch"}, "[]\n", "", 0},
      {{"list", "--json", "-c"}, "3\n", "", 0},
  };
  for (const Expect& c : cases) Check(world, c);
}

TEST(ListE2E, JsonEscapesPaths) {
  KELP_POSIX_ONLY(
      "kelp.exe sees its home as the Wine profile C:/users/kelp-e2e, whose name holds no quote or backslash");
  World world("a\"b\\c");
  world.Record({"go1.22.3"});
  const ProcessResult got = RunKelp({"list", "--json"}, world.HomeEnv());
  EXPECT_EQ(got.exit_code, 0) << got.err;
  EXPECT_NE(got.out.find("/a\\\"b\\\\c/.kelp/store/go1.22.3\""), std::string::npos) << got.out;
}

TEST(CurrentE2E, JsonAnswersNullWhenNothingIsInUse) {
  World world;
  Check(world, {{"current", "--json"}, "{\"version\": null}\n", "", 0});
  Check(world, {{"-s", "current", "--json"}, "{\"version\": null}\n", "", 0});
  world.SetUse("go1.22.3");
  Check(world, {{"current", "--json"}, "{\"version\": \"go1.22.3\"}\n", "", 0});
  WriteFile(world.ConfigFile(), "use = 3\n");
  const ProcessResult broken = RunKelp({"current", "--json"}, world.HomeEnv());
  EXPECT_EQ(broken.out, "");
  EXPECT_NE(broken.err.find(world.Shown(world.ConfigFile())), std::string::npos) << broken.err;
  EXPECT_EQ(broken.exit_code, 1);
}

TEST(UseE2E, RecordsTheVersionInUse) {
  World world;
  world.Record({"go1.21.0", "go1.22.3"});
  const auto use = [&](const std::vector<std::string>& args, const std::string& out, const std::string& used) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult got = RunKelp(args, world.HomeEnv());
    EXPECT_EQ(got.out, out);
    EXPECT_TRUE(world.IsUseStderr(got.err, used)) << got.err;
    EXPECT_EQ(got.exit_code, 0);
  };
  Check(world, {{"current"}, "", "no using version\n", 1});
  use({"use", "1.22.3"}, "Use go1.22.3 now\n" + kNotEvaluatedTip, "go1.22.3");
  Check(world, {{"current"}, "go1.22.3\n", "", 0});
  Check(world, {{"list"}, "go1.22.3 (*)\ngo1.21.0\n", "", 0});
  use({"use", "go1.21.0", "1.22.3"}, "Use go1.21.0 now\n" + kNotEvaluatedTip, "go1.21.0");
  Check(world, {{"current"}, "go1.21.0\n", "", 0});
  Check(world, {{"--silence", "use", "1.22.3"}, "", "", 0});
  Check(world, {{"current", "-s"}, "go1.22.3\n", "", 0});
  EXPECT_NE(ReadFile(world.ConfigFile()).find("use = 'go1.22.3'\n"), std::string::npos);
}

// `use` of the version in use answers as any `use` does and rewrites
// nothing; where `use` or the link no longer say it, it says it again.
TEST(UseE2E, TheVersionInUseAgainWritesNothingButMendsWhatIsOff) {
  World world;
  world.Record({"go1.21.0", "go1.22.3"});
  const auto use = [&] {
    const ProcessResult got = RunKelp({"use", "1.22.3"}, world.HomeEnv());
    EXPECT_EQ(got.out, "Use go1.22.3 now\n" + kNotEvaluatedTip);
    EXPECT_TRUE(world.IsUseStderr(got.err, "go1.22.3")) << got.err;
    EXPECT_EQ(got.exit_code, 0);
  };
  use();
  const std::string link = world.Root() + "/current";
  auto identity = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_nsec) + ":" +
           std::to_string(st.st_ctim.tv_nsec);
  };
  // Where no link can be made, `use` goes the long way every time: it must
  // still find config.toml holding its bytes and leave it alone.
  std::vector<std::string> files = {world.ConfigFile(), world.StoreFile()};
  if (kLinksMade) files.push_back(link);
  std::vector<std::string> before;
  for (const std::string& file : files) before.push_back(identity(file));
  use();
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(identity(files[i]), before[i]) << files[i] << " was written";

  if (kLinksMade) {
    ASSERT_EQ(::unlink(link.c_str()), 0);
    use();
    char target[64] = {};
    EXPECT_EQ(std::string(target, std::max<ssize_t>(0, ::readlink(link.c_str(), target, sizeof target))),
              "store/go1.22.3");
  }

  world.SetUse("");
  use();
  Check(world, {{"current"}, "go1.22.3\n", "", 0});
}

TEST(UseE2E, Refusals) {
  World world;
  world.Record({"go1.22.3"});
  world.SetUse("go1.22.3");
  const std::string config = ReadFile(world.ConfigFile());
  const std::vector<Expect> cases = {
      {{"use"}, "", "no version specified\n", 1},
      {{"use", "abc"}, "", "invalid version: abc\n", 1},
      {{"use", "1.21"}, "", "go1.21 not found in local, use command \"kelp install 1.21\" to install\n", 1},
      {{"use", "1.22.4"}, "", "go1.22.4 not found in local, use command \"kelp install 1.22.4\" to install\n", 1},
  };
  for (const Expect& c : cases) Check(world, c);
  EXPECT_EQ(ReadFile(world.ConfigFile()), config);
}

// A record whose tree is gone or incomplete is refused by use and exec in
// one line that says to reinstall, where exec once ran another version's go;
// current and list stay cheap and do not look at trees.
TEST(UseE2E, BrokenTreeIsRefusedInOneLine) {
  for (const std::string damage : {"", "/go/VERSION", kTargetWindows ? "/go/bin/go.exe" : "/go/bin/go"}) {
    SCOPED_TRACE("removed: store/go1.22.3" + damage);
    World world;
    world.Record({"go1.22.3", "go1.21.0"});
    world.SetUse("go1.21.0");
    const std::string tree = world.VersionDir("go1.22.3");
    ASSERT_EQ(RunBash("rm -rf '" + tree + damage + "'", world.HomeEnv()).exit_code, 0);
    const std::string refusal = "go1.22.3 is recorded but its tree " + world.Shown(tree) +
                                " is missing or incomplete: reinstall it with \"kelp install go1.22.3\"\n";
    Check(world, {{"use", "1.22.3"}, "", refusal, 1});
    Check(world, {{"exec", "1.22.3", "--", "go"}, "", refusal, 1});
    Check(world, {{"current"}, "go1.21.0\n", "", 0});
    Check(world, {{"list"}, "go1.22.3\ngo1.21.0 (*)\n", "", 0});
  }
}

TEST(UseE2E, CurrentPrintsAnyUseValue) {
  World world;
  world.SetUse("not-a-version");
  Check(world, {{"current"}, "not-a-version\n", "", 0});
}

// A store.toml that cannot be read stops every command that reads it with
// the reader's error, and stays as it was.
TEST(StoreE2E, MalformedStoreFailsEveryReader) {
  const std::vector<std::pair<std::string, std::string>> stores = {
      {"this is not toml\n", "invalid TOML"},
      {"[store.'go1.22.3']\nversion = 'go1.22.3'\nsize = 'big'\n", "size"},
      {"[store.'go1.22.3']\nversion = 'go1.22.3'\nsize = -1\n", "size"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"list", "--count"}, {"use", "1.22.3"}, {"profile"}, {"profile", "--shell", "bash"},
  };
  for (const auto& [text, reason] : stores) {
    World world;
    world.SetUse("go1.22.3");
    WriteFile(world.StoreFile(), text);
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(text + " with kelp " + args.front());
      const ProcessResult got = RunKelp(args, world.HomeEnv());
      EXPECT_EQ(got.out, "");
      EXPECT_EQ(got.err.rfind(world.Shown(world.StoreFile()), 0), 0u) << got.err;
      EXPECT_NE(got.err.find(reason), std::string::npos) << got.err;
      EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << got.err;
      EXPECT_EQ(got.exit_code, 1);
      EXPECT_EQ(ReadFile(world.StoreFile()), text);
    }
  }
}

// kelp.exe prints its own paths with back slashes; a value the user set is
// shown as set.
TEST(PathsE2E, ConfigAndDoctorShowPathsAsTheSystemWritesThem) {
  World world;
  world.Record({"go1.21.0", "go1.22.3"});
  std::filesystem::remove_all(world.VersionDir("go1.21.0"));
  const std::string shown_root = "\ninstall=" + world.Shown(world.Root()) + "\n";
  ProcessResult got = RunKelp({"config"}, world.HomeEnv());
  EXPECT_NE(got.out.find(shown_root), std::string::npos) << got.out;
  const std::string typed = world.Recorded(world.Home()) + "/other";
  ASSERT_EQ(RunKelp({"config", "-w", "install=" + typed}, world.HomeEnv()).exit_code, 0);
  got = RunKelp({"config"}, world.HomeEnv());
  EXPECT_NE(got.out.find("\ninstall=" + typed + "\n"), std::string::npos) << got.out;
  ASSERT_EQ(RunKelp({"config", "-u", "install"}, world.HomeEnv()).exit_code, 0);

  const std::string launcher = world.Shown(std::string("bin/go1.22.3") + (kTargetWindows ? ".cmd" : ""));
  got = RunKelp({"doctor"}, world.HomeEnv());
  EXPECT_NE(got.out.find(launcher + ": the launcher of go1.22.3 is missing"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("go1.21.0: recorded, but its tree " + world.Shown(world.VersionDir("go1.21.0")) +
                         " is missing or incomplete"),
            std::string::npos)
      << got.out;
  got = RunKelp({"doctor", "--fix"}, world.HomeEnv());
  EXPECT_NE(got.err.find(launcher + ": written\n"), std::string::npos) << got.err;
  EXPECT_NE(got.err.find("go1.21.0: record dropped\n"), std::string::npos) << got.err;
}

}  // namespace
}  // namespace kelp::testing
