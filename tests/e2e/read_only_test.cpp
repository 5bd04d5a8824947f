// The commands that only read work where nothing may be written: they open
// existing files read-only and create nothing that exists already.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/mirror.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

using Commands = std::vector<std::vector<std::string>>;

const Commands kReadOnlyCommands = {
    {"profile"}, {"current"}, {"list"}, {"search"}, {"config"}, {"version"},
};

std::string Quoted(const std::vector<std::string>& args) {
  std::string out = "'" + KelpBinary() + "'";
  for (const auto& arg : args) out += " '" + arg + "'";
  return out;
}

// A home with one version installed and in use, and an index to search.
class ReadOnlyHome : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.Record({"go1.22.3"});
    world_.SetUse("go1.22.3");
    world_.mirror().AddFile("dl/index.json", IndexJson({{"go1.22.3", true, {IndexFile("go1.22.3", kOs, kArch)}}}));
  }
  std::map<std::string, std::string> Env() const {
    auto env = world_.HomeEnv();
    env["KELP_VERSION"] = world_.mirror().url("/dl/index.json");
    return env;
  }

  World world_;
};

// Every call that could change the home, as strace prints it.
std::vector<std::string> WritesUnder(const std::string& log, const std::string& home) {
  const std::regex writing(
      R"re(\b(open|openat|creat)\(.*(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC))re"
      R"re(|\b(mkdir|mkdirat|rename|renameat2?|unlink|unlinkat|rmdir|symlink|symlinkat|link|linkat|chmod|fchmodat)\()re");
  std::vector<std::string> found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find(home) != std::string::npos && std::regex_search(line, writing)) found.push_back(line);
  return found;
}

// Under Wine the wineserver, not kelp.exe's process, opens and makes the
// files: outside the test's strace and its mount namespace.
constexpr const char* kWineServerWrites =
    "Wine's server opens and makes kelp.exe's files, outside the test's strace and mount namespace";

TEST_F(ReadOnlyHome, NoCommandThatReadsOpensAFileOfTheHomeForWriting) {
  KELP_POSIX_ONLY(kWineServerWrites);
  TempDir logs;
  if (RunBash("strace -f -o /dev/null true", Env()).exit_code != 0) GTEST_SKIP() << "strace cannot trace here";
  // search keeps a copy of the index it fetched; that copy is no file the
  // user had, and failing to write it fails nothing.
  const std::string cache = world_.Root() + "/cache";
  auto env = Env();
  // LeakSanitizer cannot run under a tracer.
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  for (const auto& args : kReadOnlyCommands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const std::string log = logs / "strace.log";
    const ProcessResult result = RunBash("strace -f -qq -e trace=%file -o '" + log + "' " + Quoted(args), env);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> writes;
    for (const auto& line : WritesUnder(ReadFile(log), world_.Home()))
      if (line.find(cache) == std::string::npos) writes.push_back(line);
    EXPECT_TRUE(writes.empty()) << ::testing::PrintToString(writes);
  }
}

// A read-only bind mount of the home, in a mount namespace of the test's own.
TEST_F(ReadOnlyHome, EveryCommandThatReadsWorksOnAReadOnlyHome) {
  KELP_POSIX_ONLY(kWineServerWrites);
  const std::string mount = "unshare -rm sh -c 'mount --bind -o ro \"$HOME\" \"$HOME\" && exec \"$@\"' sh ";
  if (RunBash(mount + "true", Env()).exit_code != 0) GTEST_SKIP() << "no mount namespace here";
  for (const auto& args : kReadOnlyCommands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult result = RunBash(mount + Quoted(args), Env());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err.find("Read-only"), std::string::npos) << result.err;
  }
  EXPECT_EQ(RunBash(mount + Quoted({"profile"}), Env()).out.rfind("export GOROOT=", 0), 0u);
  // A fresh home that cannot even hold .kelp: the defaults stand in.
  std::filesystem::remove_all(world_.Root());
  EXPECT_EQ(RunBash(mount + Quoted({"list"}), Env()).exit_code, 0);
  const ProcessResult current = RunBash(mount + Quoted({"current"}), Env());
  EXPECT_EQ(current.out, "");
  EXPECT_EQ(current.err, "no using version\n");
  EXPECT_FALSE(Exists(world_.Root()));
}

}  // namespace
}  // namespace kelp::testing
