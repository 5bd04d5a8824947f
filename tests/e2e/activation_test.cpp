#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/installed.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::testing {
namespace {

std::string PosixProfile(const std::string& goroot) {
  return "export GOROOT=\"" + goroot + "\"\nexport PATH=\"$GOROOT/bin\":$PATH\n";
}

TEST(ProfileE2E, Dialects) {
  Installed installed;
  installed.Install({"go1.21.0", "go1.22.3"});
  installed.SetUse("go1.22.3");
  const std::string goroot = installed.VersionDir("go1.22.3") + "/go";
  const std::string powershell = "$env:GOROOT = \"" + goroot + "\"\n$env:PATH = \"" + goroot + "/bin:\" + $env:PATH\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"profile"}, PosixProfile(goroot)},
      {{"profile", "--shell", "gitbash"}, PosixProfile(goroot)},
      {{"profile", "--shell", "bash"}, PosixProfile(goroot)},
      {{"profile", "--shell=powershell"}, powershell},
      {{"profile", "--shell", "PowerShell"}, PosixProfile(goroot)},
      {{"profile", "--shell", "zsh"}, PosixProfile(goroot)},
      {{"profile", "--shell", ""}, PosixProfile(goroot)},
      {{"-s", "profile", "--shell", "bash"}, PosixProfile(goroot)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProcessResult got = RunKelp(c.args, installed.Env());
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.exit_code, 0);
  }
}

TEST(ProfileE2E, Refusals) {
  Installed installed;
  installed.Install({"go1.22.3"});
  // Standard output is evaluated by the shell: warnings stay out of it.
  ProcessResult got = RunKelp({"profile"}, installed.Env());
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "no using version\n");
  EXPECT_EQ(got.exit_code, 1);

  installed.SetUse("1.22.3");
  got = RunKelp({"profile", "--shell", "bash"}, installed.Env());
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "error: using version 1.22.3 not exist\n");
  EXPECT_EQ(got.exit_code, 1);

  got = RunKelp({"--silence", "profile"}, installed.Env());
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "");
}

TEST(ProfileE2E, DeletedDirectoryStillGivesTheLines) {
  Installed installed;
  installed.Install({"go1.22.3"});
  installed.SetUse("go1.22.3");
  ASSERT_EQ(RunBash("rm -rf '" + installed.VersionDir("go1.22.3") + "'", installed.Env()).exit_code, 0);
  const ProcessResult got = RunKelp({"profile"}, installed.Env());
  EXPECT_EQ(got.out, PosixProfile(installed.VersionDir("go1.22.3") + "/go"));
  EXPECT_EQ(got.exit_code, 0);
}

// The printed lines, evaluated by bash, make the version in use the `go`
// that answers, ahead of any other go on PATH; a later `use` and a second
// evaluation switch it in the same shell. Characters that mean something
// to the shell inside double quotes stay plain parts of the path.
TEST(ProfileE2E, EvaluatedLinesActivateTheVersionInUse) {
  for (const std::string home_name : {"my home", "odd $HOME \"q\" `x` \\"})
    for (const std::string shell_flag : {"--shell=bash", "--shell=gitbash", ""}) {
      SCOPED_TRACE("profile " + shell_flag + " in " + home_name);
      Installed installed(home_name);
      installed.Install({"go1.21.0", "go1.22.3"});
      const std::string other_go = installed.home() + "/other/go";
      WriteFile(other_go, "#!/bin/sh\necho other\n");
      ::chmod(other_go.c_str(), 0755);
      auto env = installed.Env();
      env["PATH"] = installed.home() + "/other:" + env["PATH"];
      const std::string kelp = std::string("'") + KELP_BINARY + "'";
      const std::string profile = kelp + " profile " + shell_flag;
      const std::string script =
          "set -e\n"
          "go\n" +
          kelp + " use 1.21.0\n" + "eval \"$(" + profile +
          ")\"\n"
          "go\n"
          "echo \"$GOROOT\"\n" +
          kelp + " use go1.22.3\n" + "eval \"$(" + profile +
          ")\"\n"
          "go\n"
          "echo \"$GOROOT\"\n";
      const ProcessResult got = RunBash(script, env);
      EXPECT_EQ(got.out,
                "other\n"
                "Use go1.21.0 now\n"
                "go1.21.0\n" +
                    installed.VersionDir("go1.21.0") + "/go\n" +
                    "Use go1.22.3 now\n"
                    "go1.22.3\n" +
                    installed.VersionDir("go1.22.3") + "/go\n");
      EXPECT_EQ(got.err, "");
      EXPECT_EQ(got.exit_code, 0);
    }
}

}  // namespace
}  // namespace kelp::testing
