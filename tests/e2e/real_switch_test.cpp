// Switching with the real toolchain: the machine's Go installed under two names,
// shells that evaluated `profile --link` once, Go's own lookup of goX.Y.Z on
// PATH, and exec. One test, so that the two installs (12,000 files each)
// are made once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/go_release.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

// The other name is one patch older, so that the language line means the
// real one: go1.26.7 beside go1.26.8.
std::string OlderName(const std::string& version) {
  const size_t dot = version.rfind('.');
  return version.substr(0, dot + 1) + std::to_string(std::stoi(version.substr(dot + 1)) - 1);
}

// The language line of a release: 1.26 of go1.26.8.
std::string Line(const std::string& version) { return version.substr(2, version.rfind('.') - 2); }

struct Shell {
  std::vector<std::string> argv;  // the script's path is appended
  std::string eval;               // evaluates the linked profile
  std::string resolved_goroot;    // prints where `go env GOROOT` leads
};

const Shell kShells[] = {
    {{"/bin/bash", "--norc", "--noprofile"},
     "eval \"$(kelp profile --link --shell bash)\"",
     "realpath \"$(go env GOROOT)\""},
    {{"/usr/bin/zsh", "-f"}, "eval \"$(kelp profile --link --shell zsh)\"", "realpath \"$(go env GOROOT)\""},
    {{"/usr/bin/fish", "--no-config"}, "kelp profile --link --shell fish | source", "realpath (go env GOROOT)"},
};

class RealSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    KELP_RUNNABLE_GO_OR_SKIP(GoTree::kMachine);
    KELP_REAL_GO_OR_SKIP(release, GoTree::kMachine);
    release_ = release;
    other_ = OlderName(release_.version);
    PublishUnderNames(world_, release_, {release_.version, other_});
    env_ = world_.Env();
    env_["PATH"] = BuildDir() + ":/usr/bin:/bin";
    env_["GOCACHE"] = world_.scratch() / "gocache";
    env_["GOTOOLCHAIN"] = "local";
    env_["GOPROXY"] = "off";
    for (const std::string& name : {release_.version, other_}) {
      const ProcessResult installed = RunKelp({"-s", "install", name}, env_);
      ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    }
  }

  std::string Root() const { return world_.Root(); }
  std::string Tree(const std::string& name) const { return world_.VersionDir(name) + "/go"; }

  ProcessResult Run(const std::vector<std::string>& argv, const std::string& script) {
    const std::string path = world_.scratch() / "script";
    WriteFile(path, script);
    std::vector<std::string> full = argv;
    full.push_back(path);
    return RunProcess(full, env_);
  }

  void ShellsFollowUse();
  void ExecAndModules();

  World world_;
  GoRelease release_;
  std::string other_;
  std::map<std::string, std::string> env_;
};

// Each shell evaluates the lines twice and is never told again; `kelp use` in
// another process moves its `go` to the other tree. PATH holds each entry
// once, and the launcher answers to the release name as Go's lookup asks.
void RealSwitch::ShellsFollowUse() {
  const std::string& real = release_.version;
  for (const Shell& shell : kShells) {
    SCOPED_TRACE(shell.argv.front());
    ASSERT_EQ(RunKelp({"-s", "use", other_}, env_).exit_code, 0);
    const std::string script = shell.eval + "\n" + shell.eval +
                               "\n"
                               "printf '%s\\n' \"$GOROOT\"\n" +
                               shell.resolved_goroot + "\n" + "env PATH=/usr/bin:/bin " + KelpBinary() + " -s use " +
                               real.substr(2) + "\n" + shell.resolved_goroot + "\n" + real +
                               " version\n"
                               "printf '%s\\n' $PATH | tr ':' '\\n' | grep -c -F '" +
                               Root() + "/'\n";
    const ProcessResult got = Run(shell.argv, script);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.exit_code, 0);
    EXPECT_EQ(got.out, Root() + "/current/go\n" + Tree(other_) + "\n" + Tree(real) + "\n" + "go version " + real + " " +
                           kGoPlatform + "\n2\n");
  }
}

// exec runs the command in the chosen tree and is replaced by it; --mod
// takes the version from the module, or from the workspace around it.
void RealSwitch::ExecAndModules() {
  const std::string& real = release_.version;
  WriteFile(world_.scratch() / "mod/go.mod",
            "module example.com/m\n\ngo " + Line(real) + "\ntoolchain " + other_ + "\n");
  WriteFile(world_.scratch() / "work/go.work", "go " + Line(real) + "\n\nuse ./m\n");
  WriteFile(world_.scratch() / "work/m/go.mod", "module example.com/m\n\ngo 1.18\n");
  const std::string kelp = std::string("'") + KelpBinary() + "'";
  struct Case {
    std::string dir;
    std::string command;
    std::string out;
    std::string err;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {".", kelp + " exec " + Line(real) + " -- sh -c 'go version; realpath \"$(go env GOROOT)\"; exit 7'",
       "go version " + real + " " + kGoPlatform + "\n" + Tree(real) + "\n",
       "Choose " + real + ", the newest stable release of go" + Line(real) + " installed\n", 7},
      {"mod", kelp + " exec --mod -- go env GOROOT", Tree(other_) + "\n",
       world_.scratch() / "mod/go.mod" + " asks for " + other_ + "\n", 0},
      {"work/m", kelp + " -s exec --mod -- go env GOROOT", Tree(real) + "\n", "", 0},
      // kelp is replaced by the command, so the signal ends the process itself
      // (-1: ended by a signal).
      {".", kelp + " exec " + real + " -- sh -c 'kill -TERM $$'", "", "", -1},
      // The hint named go1.20, a release that never existed; 1.20 means the line.
      {".", kelp + " exec 1.20 -- go version", "",
       "go1.20 not found in local, use command \"kelp install 1.20\" to install\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ProcessResult got = RunBash("cd '" + (world_.scratch() / c.dir) + "' && " + c.command, env_);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.exit_code, c.exit_code);
  }
}

TEST_F(RealSwitch, ShellsExecAndModules) {
  ShellsFollowUse();
  ExecAndModules();
}

}  // namespace
}  // namespace kelp::testing
