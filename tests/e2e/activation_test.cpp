#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

std::string PosixProfile(const std::string& goroot) {
  return "export GOROOT=\"" + goroot + "\"\nexport PATH=\"$GOROOT/bin\":$PATH\n";
}

// A Windows path as Git Bash names it: C:/users/... is /c/users/...
std::string GitBashPath(const std::string& recorded) {
  return "/" + std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(recorded[0])))) +
         recorded.substr(2);
}

// What `kelp profile` prints with no $SHELL: bash's lines; kelp.exe's
// default is Git Bash.
std::string DefaultProfile(const World& world, const std::string& goroot) {
  return PosixProfile(kTargetWindows ? GitBashPath(world.Recorded(goroot)) : goroot);
}

// Lines that only a Linux shell could evaluate: kelp.exe's name Windows
// paths, for Git Bash, PowerShell and cmd.
constexpr const char* kLinuxShells =
    "its shells are Linux's, and kelp.exe's lines name Windows paths for Windows shells";

TEST(ProfileE2E, Dialects) {
  World world;
  world.Record({"go1.21.0", "go1.22.3"});
  world.SetUse("go1.22.3");
  const std::string goroot = world.VersionDir("go1.22.3") + "/go";
  const std::string powershell = "$env:GOROOT = \"" + goroot + "\"\n$env:PATH = \"" + goroot + "/bin:\" + $env:PATH\n";
  const std::string fish = "set -gx GOROOT '" + goroot + "'\nset -gx PATH \"$GOROOT/bin\" $PATH\n";
  const std::string unknown =
      "error: unknown shell \"%s\" for --shell: use gitbash, powershell, pwsh, cmd, bash, zsh or fish\n";
  auto refused = [&](const std::string& word) {
    return unknown.substr(0, unknown.find("%s")) + word + unknown.substr(unknown.find("%s") + 2);
  };
  struct Case {
    std::vector<std::string> args;
    std::string login_shell;  // $SHELL, unset when empty
    std::string out, err;
    int exit_code;
  };
  std::vector<Case> cases = {
      {{"profile"}, "", PosixProfile(goroot), "", 0},
      {{"profile", "--shell", "gitbash"}, "", PosixProfile(goroot), "", 0},
      {{"profile", "--shell", "bash"}, "/usr/bin/fish", PosixProfile(goroot), "", 0},
      {{"profile", "--shell=powershell"}, "", powershell, "", 0},
      {{"profile", "--shell", "pwsh"}, "", powershell, "", 0},
      {{"profile", "--shell", "zsh"}, "", PosixProfile(goroot), "", 0},
      {{"-s", "profile", "--shell", "bash"}, "", PosixProfile(goroot), "", 0},
      // Without --shell, $SHELL's base name picks; these all gave the gitbash lines.
      {{"profile"}, "/usr/bin/fish", fish, "", 0},
      {{"profile"}, "/opt/pwsh/pwsh", powershell, "", 0},
      {{"profile"}, "/bin/zsh", PosixProfile(goroot), "", 0},
      {{"profile"}, "/bin/tcsh", PosixProfile(goroot), "", 0},
  };
  if (kTargetWindows) {
    // kelp.exe: Git Bash unless told, whatever $SHELL says, with the drive
    // as /c/; bash's and zsh's lines with C:/ paths and a warning;
    // PowerShell's with back slashes and ';'.
    const std::string git_bash = PosixProfile(GitBashPath(world.Recorded(goroot)));
    const std::string posix = PosixProfile(world.Recorded(goroot));
    const std::string warned = "warn: bash style profile not support for windows, you should use --shell=gitbash\n";
    const std::string windows_powershell = "$env:GOROOT = \"" + world.Shown(goroot) + "\"\n$env:PATH = \"" +
                                           world.Shown(goroot + "/bin") + ";\" + $env:PATH\n";
    cases = {
        {{"profile"}, "", git_bash, "", 0},
        {{"profile", "--shell", "gitbash"}, "", git_bash, "", 0},
        {{"profile", "--shell", "bash"}, "/usr/bin/fish", posix, warned, 0},
        {{"profile", "--shell=powershell"}, "", windows_powershell, "", 0},
        {{"profile", "--shell", "pwsh"}, "", windows_powershell, "", 0},
        {{"profile", "--shell", "zsh"}, "", posix, warned, 0},
        {{"-s", "profile", "--shell", "bash"}, "", posix, "", 0},
        {{"profile"}, "/usr/bin/fish", git_bash, "", 0},
        {{"profile"}, "/opt/pwsh/pwsh", git_bash, "", 0},
    };
  }
  const std::vector<Case> refusals = {
      // Each gave the bash lines without a word.
      {{"profile", "--shell", "tcsh"}, "", "", refused("tcsh"), 1},
      {{"profile", "--shell", "fihs"}, "", "", refused("fihs"), 1},
      {{"profile", "--shell", "Bash"}, "", "", refused("Bash"), 1},
      {{"profile", "--shell", "PowerShell"}, "", "", refused("PowerShell"), 1},
      {{"profile", "--shell", ""}, "", "", refused(""), 1},
      {{"profile", "--link", "--shell=tcsh"}, "", "", refused("tcsh"), 1},
  };
  cases.insert(cases.end(), refusals.begin(), refusals.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " SHELL=" + c.login_shell);
    auto env = world.HomeEnv();
    if (!c.login_shell.empty()) env["SHELL"] = c.login_shell;
    const ProcessResult got = RunKelp(c.args, env);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.exit_code, c.exit_code);
  }
}

// Each shell, named by $SHELL, evaluates `kelp profile` without --shell:
// the version in use answers and PATH keeps what it had. fish used to get
// the gitbash lines, which cut PATH down until kelp itself was gone.
TEST(ProfileE2E, EachShellEvaluatesItsOwnLines) {
  KELP_POSIX_ONLY(kLinuxShells);
  World world;
  world.Record({"go1.22.3"});
  world.SetUse("go1.22.3");
  const std::string tools = BuildDir() + ":/usr/bin:/bin";
  const struct {
    std::string shell;
    std::string script;
  } cases[] = {
      {"/bin/bash", "eval \"$(kelp profile)\" && go && kelp version >/dev/null && echo \"$PATH\""},
      {"/usr/bin/zsh", "eval \"$(kelp profile)\" && go && kelp version >/dev/null && echo \"$PATH\""},
      {"/usr/bin/fish", "kelp profile | source; and go; and kelp version >/dev/null; and string join : $PATH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    auto env = world.HomeEnv();
    env["SHELL"] = c.shell;
    env["PATH"] = tools;
    const std::vector<std::string> argv = c.shell == "/usr/bin/fish"
                                              ? std::vector<std::string>{c.shell, "--no-config", "-c", c.script}
                                              : std::vector<std::string>{c.shell, "-c", c.script};
    const ProcessResult got = RunProcess(argv, env);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, "go1.22.3\n" + world.VersionDir("go1.22.3") + "/go/bin:" + tools + "\n");
    EXPECT_EQ(got.exit_code, 0);
  }
}

TEST(ProfileE2E, Refusals) {
  World world;
  world.Record({"go1.22.3"});
  // Standard output is evaluated by the shell: warnings stay out of it.
  ProcessResult got = RunKelp({"profile"}, world.HomeEnv());
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "no using version\n");
  EXPECT_EQ(got.exit_code, 1);

  world.SetUse("1.22.3");
  got = RunKelp({"profile", "--shell", "bash"}, world.HomeEnv());
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "error: using version 1.22.3 not exist\n");
  EXPECT_EQ(got.exit_code, 1);

  got = RunKelp({"--silence", "profile"}, world.HomeEnv());
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "");
}

TEST(ProfileE2E, DeletedDirectoryStillGivesTheLines) {
  World world;
  world.Record({"go1.22.3"});
  world.SetUse("go1.22.3");
  ASSERT_EQ(RunBash("rm -rf '" + world.VersionDir("go1.22.3") + "'", world.HomeEnv()).exit_code, 0);
  const ProcessResult got = RunKelp({"profile"}, world.HomeEnv());
  EXPECT_EQ(got.out, DefaultProfile(world, world.VersionDir("go1.22.3") + "/go"));
  EXPECT_EQ(got.exit_code, 0);
}

// The printed lines, evaluated by bash, make the version in use the `go`
// that answers, ahead of any other go on PATH; a later `use` and a second
// evaluation switch it in the same shell. Characters that mean something
// to the shell inside double quotes stay plain parts of the path.
TEST(ProfileE2E, EvaluatedLinesActivateTheVersionInUse) {
  KELP_POSIX_ONLY(kLinuxShells);
  for (const std::string home_name : {"my home", "odd $HOME \"q\" `x` \\"})
    for (const std::string shell_flag : {"--shell=bash", "--shell=gitbash", ""}) {
      SCOPED_TRACE("profile " + shell_flag + " in " + home_name);
      World world(home_name);
      world.Record({"go1.21.0", "go1.22.3"});
      const std::string other_go = world.Home() + "/other/go";
      WriteFile(other_go, "#!/bin/sh\necho other\n");
      ::chmod(other_go.c_str(), 0755);
      auto env = world.HomeEnv();
      env["PATH"] = world.Home() + "/other:" + env["PATH"];
      const std::string kelp = std::string("'") + KelpBinary() + "'";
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
                "Use go1.21.0 now\n" +
                    kNotEvaluatedTip + "go1.21.0\n" + world.VersionDir("go1.21.0") + "/go\n" +
                    "Use go1.22.3 now\n"
                    "go1.22.3\n" +
                    world.VersionDir("go1.22.3") + "/go\n");
      EXPECT_EQ(got.err, "");
      EXPECT_EQ(got.exit_code, 0);
    }
}

}  // namespace
}  // namespace kelp::testing

namespace kelp::testing {
namespace {

// fish sources its own syntax: GOROOT is the tree, even under an odd home,
// and PATH keeps every entry it had, with the tool directory in front.
TEST(ProfileE2E, FishSourcesItsOwnLines) {
  KELP_POSIX_ONLY(kLinuxShells);
  World world("odd \\ $home\\");
  world.Record({"go1.22.3"});
  world.SetUse("go1.22.3");
  auto env = world.HomeEnv();
  env["PATH"] = BuildDir() + ":/usr/bin:/bin:/usr/local/bin";
  const ProcessResult got = RunProcess({"/usr/bin/fish", "--no-config", "-c",
                                        "kelp profile --shell fish | source; and go; and printf '%s\\n' $GOROOT; "
                                        "and count $PATH; and printf '%s\\n' $PATH[2..]"},
                                       env);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, "go1.22.3\n" + world.VersionDir("go1.22.3") + "/go\n5\n" + BuildDir() +
                         "\n/usr/bin\n/bin\n/usr/local/bin\n");
}

TEST(ProfileE2E, LinkedLinesNeedNoVersionInUse) {
  World world;
  const std::string root = world.Root();
  const ProcessResult got = RunKelp({"profile", "--link", "--shell", "powershell"}, world.HomeEnv());
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out.substr(0, got.out.find('\n')), "$env:GOROOT = \"" + world.Shown(root + "/current/go") + "\"");
  EXPECT_NE(got.out.find(kTargetWindows ? "-join ';'" : "-join ':'"), std::string::npos) << got.out;
}

// `use` switches in any shell; where neither GOROOT nor the go on PATH is
// kelp's, the shell never evaluated kelp's lines and is told the line. It
// used to switch in silence, and the shell went on running its old go.
TEST(UseE2E, TipsTheProfileLineWhereTheShellIgnoresKelp) {
  World world;
  world.Record({"go1.21.0", "go1.22.3"});
  const std::string other = world.scratch() / "other";
  WriteFile(other + "/go/bin/go", "#!/bin/sh\necho other\n");
  ::chmod((other + "/go/bin/go").c_str(), 0755);
  const std::string fish_tip =
      "This shell does not run kelp's go: run kelp profile --link | source here, and add it to your shell's rc file\n";
  struct Case {
    std::string why;
    std::map<std::string, std::string> set;
    std::string tip;
  };
  const std::vector<Case> cases = {
      {"another go first", {{"PATH", other + "/go/bin:/usr/bin:/bin"}, {"GOROOT", other + "/go"}}, kNotEvaluatedTip},
      {"no go at all", {{"PATH", "/usr/bin:/bin"}}, kNotEvaluatedTip},
      {"fish", {{"PATH", "/usr/bin:/bin"}, {"SHELL", "/usr/bin/fish"}}, fish_tip},
      {"linked GOROOT", {{"PATH", other + "/go/bin:/usr/bin:/bin"}, {"GOROOT", world.Root() + "/current/go"}}, ""},
      {"kelp's go on PATH", {{"PATH", world.VersionDir("go1.21.0") + "/go/bin:" + other + "/go/bin"}}, ""},
  };
  // Wine hands kelp.exe the registry's PATH with WINEPATH in front, never
  // the Unix one, and GOROOT as it is set: both name Windows paths here.
  const std::vector<Case> windows_cases = {
      {"another go first",
       {{"WINEPATH", world.Shown(other + "/go/bin")}, {"GOROOT", world.Shown(other + "/go")}},
       kNotEvaluatedTip},
      {"no go at all", {}, kNotEvaluatedTip},
      {"fish", {{"SHELL", "/usr/bin/fish"}}, fish_tip},
      {"linked GOROOT",
       {{"WINEPATH", world.Shown(other + "/go/bin")}, {"GOROOT", world.Shown(world.Root() + "/current/go")}},
       ""},
      {"kelp's go on PATH",
       {{"WINEPATH", world.Shown(world.VersionDir("go1.21.0") + "/go/bin") + ";" + world.Shown(other + "/go/bin")}},
       ""},
  };
  if (kTargetWindows) WriteGoProgram(other + "/go", "other");
  for (const Case& c : kTargetWindows ? windows_cases : cases) {
    SCOPED_TRACE(c.why);
    auto env = world.HomeEnv();
    for (const auto& [name, value] : c.set) env[name] = value;
    const ProcessResult got = RunKelp({"use", "go1.22.3"}, env);
    EXPECT_EQ(got.out, "Use go1.22.3 now\n" + c.tip);
    EXPECT_TRUE(world.IsUseStderr(got.err, "go1.22.3")) << got.err;
    EXPECT_EQ(got.exit_code, 0);
    EXPECT_EQ(RunKelp({"current"}, env).out, "go1.22.3\n") << "switched all the same";
    ASSERT_EQ(RunKelp({"-s", "use", "go1.21.0"}, env).exit_code, 0);
  }
}

// A version in use that no link leads to (a file system that makes no
// links, a link deleted by hand) is one a --link shell would miss: refused
// in one line, while the lines without --link still work.
TEST(ProfileE2E, LinkedLinesNeedTheLinkToTheVersionInUse) {
  World world;
  world.Record({"go1.22.3"});
  world.SetUse("go1.22.3");
  const ProcessResult missing = RunKelp({"profile", "--link"}, world.HomeEnv());
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "");
  const std::string refusal = "no link " + world.Shown(world.Root() + "/current") +
                              " leads to go1.22.3, the version in use, so a --link shell cannot follow it "
                              "(where no link can be made, kelp use says so); run kelp profile without --link\n";
  EXPECT_EQ(missing.err, refusal);
  EXPECT_EQ(RunKelp({"profile"}, world.HomeEnv()).exit_code, 0);
  ASSERT_EQ(RunKelp({"use", "go1.22.3"}, world.HomeEnv()).exit_code, 0);
  // Where use could make no link, the refusal stands.
  const ProcessResult linked = RunKelp({"profile", "--link"}, world.HomeEnv());
  EXPECT_EQ(linked.exit_code, kLinksMade ? 0 : 1) << linked.err;
  EXPECT_EQ(linked.err, kLinksMade ? "" : refusal);
}

// A switch killed between making its new link and renaming it over current
// leaves a temporary link; the next switch removes it, and current names
// the old version until then. A temporary name that is no link is not
// kelp's leftover and stays.
TEST(UseE2E, ATornSwitchIsSweptByTheNext) {
  KELP_POSIX_ONLY("it plants a POSIX symbolic link as the torn link, which Wine shows as a plain directory");
  World world;
  world.Record({"go1.21.0", "go1.22.3"});
  ASSERT_EQ(RunKelp({"use", "go1.22.3"}, world.HomeEnv()).exit_code, 0);
  const std::string torn = world.Root() + "/.current.tmp-004242";
  const std::string foreign = world.Root() + "/.current.tmp-notes";
  std::filesystem::create_symlink("store/go1.21.0", torn);
  std::filesystem::create_directory(foreign);
  EXPECT_EQ(RunKelp({"current"}, world.HomeEnv()).out, "go1.22.3\n");
  EXPECT_EQ(std::filesystem::read_symlink(world.Root() + "/current").string(), "store/go1.22.3");
  const ProcessResult used = RunKelp({"use", "go1.21.0"}, world.HomeEnv());
  EXPECT_EQ(used.exit_code, 0) << used.err;
  EXPECT_EQ(used.err, "");
  EXPECT_FALSE(std::filesystem::is_symlink(torn));
  EXPECT_TRUE(std::filesystem::is_directory(foreign));
  EXPECT_EQ(std::filesystem::read_symlink(world.Root() + "/current").string(), "store/go1.21.0");
  EXPECT_EQ(RunKelp({"current"}, world.HomeEnv()).out, "go1.21.0\n");
}

// A full name wins; a language version takes the newest installed stable
// patch and says so on the way; a line with only a release candidate, or
// none at all, is not world.
TEST(UseE2E, WhichVersionANameMeans) {
  World world;
  world.Record({"go1.20", "go1.20.5", "go1.22.3", "go1.22.10", "go1.23rc1"});
  struct Case {
    std::string typed;
    std::string out, err;
    int exit_code;
    std::string used;  // the version it switched to
  };
  const std::vector<Case> cases = {
      // Was "Use go1.20 now": the exact release of the line's name won.
      {"1.20", "Choose go1.20.5, the newest stable release of go1.20 installed\nUse go1.20.5 now\n" + kNotEvaluatedTip,
       "", 0, "go1.20.5"},
      {"go1.20", "Use go1.20 now\n" + kNotEvaluatedTip, "", 0, "go1.20"},
      {"1.22",
       "Choose go1.22.10, the newest stable release of go1.22 installed\nUse go1.22.10 now\n" + kNotEvaluatedTip, "", 0,
       "go1.22.10"},
      {"go1.22.3", "Use go1.22.3 now\n" + kNotEvaluatedTip, "", 0, "go1.22.3"},
      {"1.23", "", "go1.23 not found in local, use command \"kelp install 1.23\" to install\n", 1, ""},
      {"1.24", "", "go1.24 not found in local, use command \"kelp install 1.24\" to install\n", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const ProcessResult got = RunKelp({"use", c.typed}, world.HomeEnv());
    EXPECT_EQ(got.out, c.out);
    if (c.used.empty()) {
      EXPECT_EQ(got.err, c.err);
    } else {
      EXPECT_TRUE(world.IsUseStderr(got.err, c.used)) << got.err;
    }
    EXPECT_EQ(got.exit_code, c.exit_code);
  }
  const ProcessResult exec = RunKelp({"exec", "1.22", "--", "go"}, world.HomeEnv());
  EXPECT_EQ(exec.out, "go1.22.10\n");
  EXPECT_EQ(exec.err, "Choose go1.22.10, the newest stable release of go1.22 installed\n");
  const ProcessResult no_command = RunKelp({"exec", "1.22.3"}, world.HomeEnv());
  EXPECT_EQ(no_command.err, "no command specified\n");
  EXPECT_EQ(no_command.exit_code, 1);
  const ProcessResult missing = RunKelp({"-s", "exec", "1.22.3", "--", "no-such-command"}, world.HomeEnv());
  EXPECT_EQ(missing.err, "");
  EXPECT_EQ(missing.exit_code, 127) << "as a shell ends";
  const ProcessResult named = RunKelp({"exec", "1.22.3", "--", "no-such-command"}, world.HomeEnv());
  EXPECT_EQ(named.err, "exec no-such-command: executable file not found in PATH\n");
}

}  // namespace
}  // namespace kelp::testing

namespace kelp::testing {
namespace {

// kelp with the words, each quoted for sh.
std::string KelpLine(const std::vector<std::string>& args) {
  std::string line = KelpCommandLine();
  for (const std::string& arg : args) {
    line += " '";
    for (const char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += "'";
  }
  return line;
}

// The first word after the version starts the command; from there on no
// word is kelp's, flags included.
TEST(ExecE2E, TheCommandStartsAfterTheVersion) {
  World world;
  world.Record({"go1.22.3"});
  const std::string module = world.scratch() / "go.mod";
  WriteFile(module, "module example.com/m\n\ngo 1.22.3\n");
  const auto env = TargetEnv(world.HomeEnv());
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int exit_code;
  } cases[] = {
      // Was "no command specified".
      {{"exec", "1.22.3", "go"}, "go1.22.3\n", "", 0},
      {{"exec", "1.22.3", "--", "go"}, "go1.22.3\n", "", 0},
      {{"-s", "exec", "go1.22.3", "go"}, "go1.22.3\n", "", 0},
      // Was -s and --mod taken by kelp.
      {{"exec", "1.22.3", "sh", "-c", "echo \"$0 $1\"", "-s", "--mod"}, "-s --mod\n", "", 0},
      {{"exec", "1.22.3", "--", "--", "x"}, "", "exec --: executable file not found in PATH\n", 127},
      {{"exec", "1.22.3"}, "", "no command specified\n", 1},
      // Was "invalid version: go".
      {{"exec", "go", "version"},
       "",
       "invalid version: go; the version comes first: kelp exec <version> [--] <command> [args...]\n",
       1},
      // Was `version` run: --mod=true was not --mod.
      {{"exec", "--mod=true", "go", "version"}, "go1.22.3\n", world.Shown(module) + " asks for 1.22.3\n", 0},
      {{"exec", "--mod=false", "1.22.3", "go"}, "go1.22.3\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Windows has no sh to run.
    if (kTargetWindows && std::find(c.args.begin(), c.args.end(), "sh") != c.args.end()) continue;
    const ProcessResult got = RunBash("cd '" + world.scratch().path() + "' && exec " + KelpLine(c.args), env);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.exit_code, c.exit_code);
  }
}

}  // namespace
}  // namespace kelp::testing
