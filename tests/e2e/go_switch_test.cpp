// Go's own toolchain switching with kelp's launchers, against the real go
// command: the machine's Go in use through `profile --link`, go1.27.3
// installed beside it, and modules that ask for go1.27.3 by a toolchain line,
// by a go line and through a go.work. The launcher's tree is the only
// go1.27.3 the go command can reach: no other go on PATH, GOPROXY=off and an
// empty module cache. One test, so that the two installs are made once.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/go_release.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

// The modules, each with a program that prints the release that built it.
constexpr const char* kToolchainLine = "toolchain";  // go 1.26, toolchain go1.27.3
constexpr const char* kGoLine = "goline";            // go 1.27.3
constexpr const char* kWorkspace = "work/m";         // go.work: go 1.27.3; its module: go 1.26
const char* const kModules[] = {kToolchainLine, kGoLine, kWorkspace};

class GoSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Go switches toolchains from 1.21 on; under Wine only Go 1.19 starts.
    KELP_RUNNABLE_GO_OR_SKIP(GoTree::kMachine);
    KELP_REAL_GO_OR_SKIP(current, GoTree::kMachine);
    KELP_REAL_GO_OR_SKIP(next, GoTree::kNext);
    current_ = current.version;
    next_ = next.version;
    PublishUnderNames(world_, current, {current_});
    PublishUnderNames(world_, next, {next_});

    env_ = world_.Env();
    env_["PATH"] = BuildDir() + ":/usr/bin:/bin";
    env_["GOMODCACHE"] = world_.scratch() / "modcache";
    env_["GOPATH"] = world_.scratch() / "gopath";
    env_["GOCACHE"] = world_.scratch() / "gocache";
    env_["GOPROXY"] = "off";
    env_["GOFLAGS"] = "-modcacherw";

    const std::string line = current_.substr(2, current_.rfind('.') - 2);
    const std::string program =
        "package main\n\nimport (\n\t\"fmt\"\n\t\"runtime\"\n)\n\nfunc main() { fmt.Println(runtime.Version()) }\n";
    WriteFile(Dir(kToolchainLine) + "/go.mod", "module example.com/t\n\ngo " + line + "\n\ntoolchain " + next_ + "\n");
    WriteFile(Dir(kGoLine) + "/go.mod", "module example.com/g\n\ngo " + next_.substr(2) + "\n");
    WriteFile(world_.scratch() / "work/go.work", "go " + next_.substr(2) + "\n\nuse ./m\n");
    WriteFile(Dir(kWorkspace) + "/go.mod", "module example.com/m\n\ngo " + line + "\n");
    for (const char* module : kModules) WriteFile(Dir(module) + "/main.go", program);
    WriteFile(Dir("plain") + "/.keep", "");

    for (const std::string& name : {current_, next_}) {
      const ProcessResult installed = RunKelp({"-s", "install", name}, env_);
      ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    }
    ASSERT_EQ(RunKelp({"-s", "use", current_}, env_).exit_code, 0);
  }

  std::string Dir(const std::string& module) const { return world_.scratch() / module; }
  std::string Tree(const std::string& name) const { return world_.VersionDir(name) + "/go"; }

  // Runs the script in bash in `dir`, after the README's rc line.
  ProcessResult InShell(const std::string& dir, const std::string& script) const {
    return RunBash("eval \"$(kelp profile --link --shell bash)\"\ncd '" + Dir(dir) + "'\n" + script, env_);
  }

  struct Cell {
    std::string mode;  // GOTOOLCHAIN
    std::string module;
    std::string out;
    std::string err;
  };
  void ExpectCells(const std::vector<Cell>& cells) const;

  World world_;
  std::string current_;
  std::string next_;
  std::map<std::string, std::string> env_;
};

// Each cell runs `GOTOOLCHAIN=<mode> go run .` and, when that works,
// `go env GOROOT`: which release built the program, and whose tree it was.
void GoSwitch::ExpectCells(const std::vector<Cell>& cells) const {
  for (const Cell& cell : cells) {
    const std::string command = "GOTOOLCHAIN=" + cell.mode + " go run . && GOTOOLCHAIN=" + cell.mode + " go env GOROOT";
    SCOPED_TRACE("in " + cell.module + ": " + command);
    const ProcessResult got = InShell(cell.module, command);
    EXPECT_EQ(got.out, cell.out);
    EXPECT_EQ(got.err, cell.err);
    EXPECT_EQ(got.exit_code, cell.err.empty() ? 0 : 1);
  }
}

TEST_F(GoSwitch, LaunchersServeGoToolchainSwitching) {
  const std::string ran_next = next_ + "\n" + Tree(next_) + "\n";
  const std::string ran_current = current_ + "\n" + world_.Root() + "/current/go\n";
  const std::string running = " (running go " + current_.substr(2) + "; GOTOOLCHAIN=local)\n";
  // Installed: path and auto both run kelp's launcher, and auto downloads
  // nothing; local keeps the release in use, which the go line refuses.
  std::vector<Cell> installed;
  for (const char* module : kModules) {
    installed.push_back({"path", module, ran_next, ""});
    installed.push_back({"auto", module, ran_next, ""});
  }
  installed.push_back({"local", kToolchainLine, ran_current, ""});
  installed.push_back({"local", kGoLine, "", "go: go.mod requires go >= " + next_.substr(2) + running});
  installed.push_back({"local", kWorkspace, "", "go: ../go.work requires go >= " + next_.substr(2) + running});
  ExpectCells(installed);
  EXPECT_FALSE(Exists(world_.scratch() / "modcache/cache/download/golang.org/toolchain"));
  EXPECT_FALSE(Exists(world_.scratch() / "modcache/golang.org"));

  // --mod takes the module's release for kelp's own commands, with no
  // switching by Go.
  for (const char* module : kModules) {
    SCOPED_TRACE(module);
    const ProcessResult got = InShell(module, "GOTOOLCHAIN=local kelp exec --mod -- go run .");
    EXPECT_EQ(got.out, next_ + "\n") << got.err;
    EXPECT_EQ(got.exit_code, 0);
  }

  // `use` moves every open shell: this one, and a second that evaluated the
  // lines before and waits; back on the current release, the module still
  // runs go1.27.3, as Go intends.
  const std::string flag = world_.scratch() / "used";
  const std::string script =
      "bash --norc --noprofile -c 'eval \"$(kelp profile --link --shell bash)\"\n"
      "while [ ! -e \"$0\" ]; do sleep 0.05; done\ngo version' '" +
      flag +
      "' > second &\n"
      "go version\n"
      "kelp -s use " +
      next_ +
      "\n"
      "go version\n"
      "touch '" +
      flag +
      "' && wait && cat second\n"
      "kelp -s use " +
      current_ +
      "\n"
      "go version\n"
      "cd '" +
      Dir(kToolchainLine) + "' && GOTOOLCHAIN=auto go run .\n";
  const ProcessResult moved = InShell("plain", script);
  const std::string on_current = "go version " + current_ + " " + kGoPlatform + "\n";
  const std::string on_next = "go version " + next_ + " " + kGoPlatform + "\n";
  EXPECT_EQ(moved.out, on_current + on_next + on_next + on_current + next_ + "\n");
  EXPECT_EQ(moved.err, "");

  // Without go1.27.3 the go command fails on its own terms; kelp's advice,
  // `kelp install --mod`, mends it.
  ASSERT_EQ(RunKelp({"-s", "uninstall", next_}, env_).exit_code, 0);
  const std::string platform = " (" + kGoPlatform + ")";
  std::vector<Cell> absent;
  for (const char* module : kModules) {
    absent.push_back({"path", module, "", "go: cannot find \"" + next_ + "\" in PATH\n"});
    absent.push_back({"auto", module, "",
                      "go: downloading " + next_ + platform + "\ngo: download " + next_ + " for " + kGoPlatform +
                          ": toolchain not available\n"});
  }
  ExpectCells(absent);
  const ProcessResult mended = InShell(kGoLine, "kelp install --mod && GOTOOLCHAIN=path go run .");
  EXPECT_EQ(mended.exit_code, 0) << mended.err;
  EXPECT_TRUE(mended.out.ends_with(next_ + "\n")) << mended.out;
}

}  // namespace
}  // namespace kelp::testing
