// `kelp use` and `kelp doctor --fix` killed at their Nth rename or unlink,
// for every N until a run gets through: each kill leaves a sound store, and
// the same command run again settles the root.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "tests/support/target.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

constexpr int kMaxCall = 12;

std::string Strace() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (::access((dir + "/strace").c_str(), X_OK) == 0) return dir + "/strace";
  return "";
}

std::vector<std::string> Killing(const std::string& strace, const std::string& calls, int n) {
  return {strace,
          "-f",
          "-qq",
          "-o",
          "/dev/null",
          "-e",
          "trace=" + calls,
          "-e",
          "inject=" + calls + ":signal=KILL:when=" + std::to_string(n)};
}

// go1.21.0 (in use) and go1.22.3 installed from the mirror with their
// launchers and the link, saved once and restored before every trial, in a
// shell whose PATH has the link and the launchers.
class Linked {
 public:
  Linked() {
    for (const std::string version : {"go1.22.3", "go1.21.0"}) {
      world.Publish(SmallRelease(world.scratch(), version));
      EXPECT_EQ(world.Kelp({"-s", "install", version, "--use"}).exit_code, 0);
    }
    env = world.Env();
    env["PATH"] = world.Root() + "/current/go/bin:" + world.Root() + "/bin";
    EXPECT_EQ(RunBash("cp -a '" + world.Root() + "' '" + Saved() + "'", world.Env()).exit_code, 0);
  }
  void Restore() const {
    ASSERT_EQ(RunBash("rm -rf '" + world.Root() + "' && cp -a '" + Saved() + "' '" + world.Root() + "'", world.Env())
                  .exit_code,
              0);
  }
  std::string Saved() const { return world.scratch() / "linked"; }

  World world;
  std::map<std::string, std::string> env;
};

TEST(NthCallKillTest, EveryRenameAndUnlinkLeavesARootTheNextRunSettles) {
  KELP_POSIX_ONLY("strace injects into the Linux binary");
  const std::string strace = Strace();
  if (strace.empty() || RunProcess({strace, "-qq", "-o", "/dev/null", "-e", "trace=unlink", "-e",
                                    "inject=unlink:signal=KILL:when=1", "/bin/true"},
                                   CleanEnv("/"))
                                .exit_code != 0)
    GTEST_SKIP() << "strace cannot inject a signal here";
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::function<void(const World&)> lay_out;
  } cases[] = {
      {"use", {"-s", "use", "go1.22.3"}, [](const World&) {}},
      {"doctor --fix",
       {"doctor", "--fix"},
       [](const World& w) {
         // A removed launcher and a link to the version not in use.
         std::filesystem::remove(w.Root() + "/bin/go1.22.3");
         std::filesystem::remove(w.Root() + "/current");
         std::filesystem::create_symlink("store/go1.22.3", w.Root() + "/current");
       }},
  };
  Linked linked;
  const World& world = linked.world;
  for (const Case& c : cases) {
    for (const std::string calls : {"rename,renameat,renameat2", "unlink,unlinkat"}) {
      int n = 1;
      for (; n <= kMaxCall; ++n) {
        SCOPED_TRACE(c.what + ", killed at " + calls + " call " + std::to_string(n));
        linked.Restore();
        c.lay_out(world);
        std::vector<std::string> argv = Killing(strace, calls, n);
        argv.push_back(KelpBinary());
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // LeakSanitizer cannot run under a tracer; the untraced runs still check leaks.
        auto traced = linked.env;
        const std::string asan = traced.count("ASAN_OPTIONS") != 0 ? traced["ASAN_OPTIONS"] + ":" : "";
        traced["ASAN_OPTIONS"] = asan + "detect_leaks=0";
        const ProcessResult killed = RunProcess(argv, traced);
        if (killed.exit_code != -1) {
          EXPECT_EQ(killed.exit_code, 0) << killed.out << killed.err;
          break;
        }
        EXPECT_EQ(Joined(world.Violations()), "");
        const ProcessResult again = RunKelp(c.args, linked.env);
        EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
        const ProcessResult doctor = RunKelp({"doctor"}, linked.env);
        EXPECT_EQ(doctor.exit_code, 0) << doctor.out << doctor.err;
        EXPECT_EQ(Joined(world.SettledViolations()), "");
      }
      EXPECT_LE(n, kMaxCall) << c.what << " still killed at its " << kMaxCall << "th " << calls;
      std::printf("%s: killed at each of its first %d %s calls\n", c.what.c_str(), n - 1, calls.c_str());
    }
  }
}

}  // namespace
}  // namespace kelp::testing
