/*
 * Runs use, current, profile and list inside the test process, against a real store and config
 * file in a temporary home. SetUp points the environment and the working directory at that home,
 * so functions that take no path find the test's files. Tests set the version in use with SetUse,
 * then call either the Run functions, whose results they compare, or the command wrappers, whose
 * standard output they capture. The environment, the working directory and helper::Silence belong
 * to the whole process and outlive a test, so SetUp sets them anew each time.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "cmd/kelp/commands.hpp"
#include "core/config/config.hpp"
#include "core/helper/tipf.hpp"
#include "core/version/store.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::cmd {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// What `use` adds where the shell never evaluated kelp's lines: none of
// these tests runs in a shell that goes through their temporary root.
const std::string kNotEvaluatedTip =
    "This shell does not run kelp's go: run eval \"$(kelp profile --link)\" here, and add it to your shell's rc "
    "file\n";

// Every test gets a fresh home with go1.22.3, go1.21.0 and go1.9.7 installed
// under <home>/.kelp/store, each with the files that make a tree complete.
// It runs in that home: a command given no version looks for a go.work or
// go.mod from the working directory upward, and one above the build tree
// would add its tip.
class ActivationTest : public ::testing::Test {
 protected:
  // The old directory is read before the change, and the environment is set before WriteStore,
  // which is given no path and has to find the root by itself.
  void SetUp() override {
    was_in_ = std::filesystem::current_path();
    std::filesystem::current_path(home_.path());
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv("KELP_INSTALL");
    ::unsetenv("SUDO_USER");
    ::unsetenv("SHELL");
    // Tests compare printed tips. UseIsSilenced turns this on, and an ASSERT that fails there
    // returns before turning it off, so each test starts by clearing it.
    helper::Silence = false;
    version::Store store;
    for (const std::string name : {"go1.22.3", "go1.21.0", "go1.9.7"}) {
      version::Version v;
      v.Version = name;
      v.Path = StoreDir() + "/" + name;
      store.Versions[name] = v;
      WriteFile(v.Path + "/go/VERSION", name + "\n");
      WriteFile(v.Path + "/go/bin/go", "#!/bin/sh\n");
    }
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a store
    // that was not written.
    ASSERT_TRUE(version::WriteStore(store).ok());
  }

  // Runs before the fixture's members are destroyed, so the process has left the temporary home
  // while home_ still exists.
  void TearDown() override { std::filesystem::current_path(was_in_); }

  std::string StoreDir() const { return home_ / ".kelp/store"; }
  std::string StoreFile() const { return home_ / ".kelp/store.toml"; }

  // Writes a config in which every field but Use has its default, so a test that needs a mirror or
  // proxy has to write its own. A failed ASSERT returns from this helper only; the test goes on.
  void SetUse(const std::string& use) {
    config::Config config;
    config.Use = use;
    ASSERT_TRUE(config::WriteConfig(config).ok());
  }

  // A config that does not read gives a text that equals no version, so the comparison fails with
  // a visible reason.
  std::string Use() {
    auto config = config::ReadConfig();
    return config.ok() ? config->Use : "<unreadable>";
  }

  TempDir home_;
  std::filesystem::path was_in_;
};

// The ASSERT keeps error() from being asked of a status that is ok. It leaves only this helper. A
// Result is passed through its status().
void ExpectWarning(const errorx::Status& status, const std::string& message) {
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Kind(), "warn");
  EXPECT_EQ(status.error().Message(), message);
}

TEST_F(ActivationTest, UseRecordsTheVersionAndTips) {
  for (const std::string typed : {"1.22.3", "go1.22.3"}) {
    SCOPED_TRACE(typed);
    // Clears the record of the round before, so the second spelling cannot pass on what the first
    // one wrote.
    SetUse("");
    ::testing::internal::CaptureStdout();
    const errorx::Status status = RunUse(typed);
    // The capture ends here, before the ASSERT below can return: gtest aborts when a second
    // capture starts while one is open.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Use go1.22.3 now\n" + kNotEvaluatedTip);
    ASSERT_TRUE(status.ok()) << status.error().Text();
    EXPECT_EQ(Use(), "go1.22.3");
  }
}

// Silence drops both tip lines, yet the version is still recorded.
TEST_F(ActivationTest, UseIsSilenced) {
  helper::Silence = true;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(RunUse("1.21.0").ok());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  helper::Silence = false;
  EXPECT_EQ(Use(), "go1.21.0");
}

TEST_F(ActivationTest, UseRefusals) {
  struct Case {
    std::string typed;
    std::string message;
  };
  // The prefix is matched by case, so GO1.22.3 is no name at all. 1.20 is a valid name, but no
  // go1.20 release is installed; its message starts with the full name go1.20 while the hint keeps
  // the typed 1.20. go1.22.3-foo passes the name check and fails only as not installed.
  const std::vector<Case> cases = {
      {"", "no version specified"},
      {"abc", "invalid version: abc"},
      {"GO1.22.3", "invalid version: GO1.22.3"},
      {"1.20", "go1.20 not found in local, use command \"kelp install 1.20\" to install"},
      {"1.22.4", "go1.22.4 not found in local, use command \"kelp install 1.22.4\" to install"},
      {"go1.22.3-foo", "go1.22.3-foo not found in local, use command \"kelp install go1.22.3-foo\" to install"},
  };
  // A valid version is recorded first, so the check after each case shows that a refusal leaves
  // the record alone.
  SetUse("go1.9.7");
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.typed + "'");
    ExpectWarning(RunUse(c.typed), c.message);
    EXPECT_EQ(Use(), "go1.9.7");
  }
}

// The argument is checked before the store is read, so a broken store is
// reported only for a valid name.
TEST_F(ActivationTest, UseChecksTheArgumentFirst) {
  WriteFile(StoreFile(), "not toml");
  ExpectWarning(RunUse(""), "no version specified");
  ExpectWarning(RunUse("abc"), "invalid version: abc");
  const errorx::Status status = RunUse("1.22.3");
  ASSERT_FALSE(status.ok());
  // Unlike the refusals above, a store that does not read is no kind error, and its text names the
  // file. The file must also keep its content: a failed use does not replace it.
  EXPECT_FALSE(status.error().IsKindError());
  EXPECT_NE(status.error().Text().find(StoreFile()), std::string::npos) << status.error().Text();
  EXPECT_EQ(ReadFile(StoreFile()), "not toml");
}

// Use has to read the config, change the one field and write it back; starting from an empty
// config would lose the mirror and the proxy.
TEST_F(ActivationTest, UseKeepsOtherSettings) {
  config::Config config;
  config.Mirror = "http://127.0.0.1:1/go/";
  config.Proxy = "http://127.0.0.1:2";
  ASSERT_TRUE(config::WriteConfig(config).ok());
  ASSERT_TRUE(RunUse("1.9.7").ok());
  auto read = config::ReadConfig();
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->Use, "go1.9.7");
  EXPECT_EQ(read->Mirror, config.Mirror);
  EXPECT_EQ(read->Proxy, config.Proxy);
}

// With no config the answer is a warning. Otherwise the recorded text comes back unchanged: it
// gets no go prefix and is not looked up in the store, as "not installed" shows.
TEST_F(ActivationTest, CurrentPrintsWhatUseNames) {
  ExpectWarning(RunCurrent().status(), "no using version");
  for (const std::string use : {"go1.22.3", "1.22.3", "not installed"}) {
    SCOPED_TRACE(use);
    SetUse(use);
    auto current = RunCurrent();
    ASSERT_TRUE(current.ok());
    EXPECT_EQ(*current, use);
  }
}

TEST_F(ActivationTest, ProfileDialects) {
  SetUse("go1.22.3");
  const std::string goroot = StoreDir() + "/go1.22.3/go";
  const std::string posix = "export GOROOT=\"" + goroot + "\"\nexport PATH=\"$GOROOT/bin\":$PATH";
  // The POSIX lines let the shell expand $GOROOT in PATH, while the PowerShell lines write the
  // path out a second time.
  const std::string powershell = "$env:GOROOT = \"" + goroot + "\"\n$env:PATH = \"" + goroot + "/bin:\" + $env:PATH";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"gitbash", posix}, {"bash", posix}, {"powershell", powershell}, {"pwsh", powershell}, {"zsh", posix},
  };
  for (const auto& [shell, want] : cases) {
    SCOPED_TRACE("shell '" + shell + "'");
    ::testing::internal::CaptureStdout();
    auto profile = RunProfile(shell);
    // The Windows-only tip of the bash dialect is not printed here.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(profile.ok()) << profile.error().Text();
    EXPECT_EQ(*profile, want);
  }
}

// A word that names no dialect is refused before anything is read; it used
// to give the bash lines.
TEST_F(ActivationTest, ProfileRefusesUnknownShells) {
  SetUse("go1.22.3");
  for (const std::string shell : {"tcsh", "fihs", "Bash", "PowerShell", ""}) {
    SCOPED_TRACE("shell '" + shell + "'");
    // Both functions have the same signature, so one pointer type fits both and each must refuse
    // with the same text. Bash and PowerShell are in the list because the names are matched by
    // case.
    for (auto* run : {RunProfile, RunProfileLink}) {
      auto profile = run(shell);
      ASSERT_FALSE(profile.ok());
      EXPECT_EQ(profile.error().Text(), "error: unknown shell \"" + shell +
                                            "\" for --shell: use gitbash, powershell, pwsh, cmd, bash, zsh or fish");
    }
  }
}

TEST_F(ActivationTest, ProfileRefusals) {
  ExpectWarning(RunProfile("bash").status(), "no using version");
  // The recorded name must equal the store's key. The store has go1.22.3, so 1.22.3 without the
  // prefix is not found, though `use` accepts it as an argument.
  SetUse("1.22.3");
  auto missing = RunProfile("bash");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Kind(), "error");
  EXPECT_EQ(missing.error().Message(), "using version 1.22.3 not exist");
  // A broken store is reported before the missing version in use.
  SetUse("");
  // This is well-formed TOML whose value is refused, so the store's reader checks more than
  // syntax.
  WriteFile(StoreFile(), "[store.'go1.22.3']\nsize = -1\n");
  auto broken = RunProfile("bash");
  ASSERT_FALSE(broken.ok());
  EXPECT_FALSE(broken.error().IsKindError());
  EXPECT_NE(broken.error().Text().find(StoreFile()), std::string::npos) << broken.error().Text();
}

TEST_F(ActivationTest, ListFiltersSortsAndMarks) {
  SetUse("go1.21.0");
  struct Case {
    std::string pattern;
    int lines;
    bool ascend;
    std::vector<std::string> want;
  };
  // Order is by version number, not by text: go1.9.7 comes before go1.21.0. The list is sorted
  // before it is cut, so two lines ascending give the two oldest. A count of -1 cuts nothing. The
  // pattern ^1 matches nothing because the names start with go.
  const std::vector<Case> cases = {
      {"", 20, false, {"go1.22.3", "go1.21.0*", "go1.9.7"}}, {"", 20, true, {"go1.9.7", "go1.21.0*", "go1.22.3"}},
      {"1.2", 20, false, {"go1.22.3", "go1.21.0*"}},         {"", 2, true, {"go1.9.7", "go1.21.0*"}},
      {"", -1, false, {"go1.22.3", "go1.21.0*", "go1.9.7"}}, {"^1", 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pattern '" + c.pattern + "' lines " + std::to_string(c.lines));
    auto list = RunList(c.pattern, c.lines, c.ascend);
    ASSERT_TRUE(list.ok()) << list.error().Text();
    std::vector<std::string> got;
    // The mark is put into the compared text, so one comparison checks names, order and which
    // version is in use.
    for (const version::Version& v : *list) got.push_back(v.Version + (v.Using ? "*" : ""));
    EXPECT_EQ(got, c.want);
  }
}

// Runs a wrapper and returns what it printed.
std::string Printed(const std::function<errorx::Status()>& command, errorx::Status* status) {
  ::testing::internal::CaptureStdout();
  *status = command();
  // The status goes out through the pointer, so the capture is closed before the caller checks
  // anything.
  return ::testing::internal::GetCapturedStdout();
}

TEST_F(ActivationTest, CommandsPrintTheirResults) {
  SetUse("go1.21.0");
  const std::string goroot = StoreDir() + "/go1.21.0/go";
  struct Case {
    std::function<errorx::Status()> command;
    std::string want;
    std::string why;
  };
  // With -n 1 the output has no mark, since go1.21.0, the one in use, is cut off.
  const std::vector<Case> cases = {
      {[] { return ListCommand({}, {}); }, "go1.22.3\ngo1.21.0 (*)\ngo1.9.7\n", "list marks the one in use"},
      {[] { return ListCommand({.ascend = true}, {}); }, "go1.9.7\ngo1.21.0 (*)\ngo1.22.3\n", "list --ascend"},
      {[] { return ListCommand({.count = true}, {}); }, "3\n", "list --count"},
      {[] {
         // Only the first word is the pattern: 1.2 matches go1.22.3 and go1.21.0, which gives 2.
         return ListCommand({.count = true}, {"1.2", "ignored"});
       },
       "2\n", "list --count with a pattern"},
      {[] { return ListCommand({.lines = 1}, {}); }, "go1.22.3\n", "list -n 1"},
      {[] { return ListCommand({}, {"^x"}); }, "", "no match prints nothing"},
      {[] { return CurrentCommand({}, {}); }, "go1.21.0\n", "current"},
      {[] { return ProfileCommand({}, {}); }, "export GOROOT=\"" + goroot + "\"\nexport PATH=\"$GOROOT/bin\":$PATH\n",
       "profile, gitbash by default"},
      {[] { return ProfileCommand({.shell = "powershell"}, {}); },
       "$env:GOROOT = \"" + goroot + "\"\n$env:PATH = \"" + goroot + "/bin:\" + $env:PATH\n", "profile powershell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    errorx::Status status;
    EXPECT_EQ(Printed(c.command, &status), c.want);
    EXPECT_TRUE(status.ok()) << status.error().Text();
  }
}

TEST_F(ActivationTest, CommandsPrintNothingOnError) {
  WriteFile(StoreFile(), "size = 'x'\n[[store]]\n");
  // Each of these needs the store, so each must fail on the broken file with its error in the
  // status and nothing on standard output.
  const std::vector<std::function<errorx::Status()>> commands = {
      [] { return ListCommand({}, {"1.22.3"}); },
      [] { return ProfileCommand({}, {"1.22.3"}); },
      [] { return UseCommand({}, {"1.22.3"}); },
  };
  for (const auto& command : commands) {
    errorx::Status status;
    EXPECT_EQ(Printed(command, &status), "");
    EXPECT_FALSE(status.ok());
  }
  errorx::Status status;
  // Current warns about the missing version although the store is still broken, so it does not
  // depend on the store.
  EXPECT_EQ(Printed([] { return CurrentCommand({}, {}); }, &status), "");
  ExpectWarning(status, "no using version");
}

TEST_F(ActivationTest, UseTakesTheFirstArgument) {
  errorx::Status status;
  EXPECT_EQ(Printed(
                [] {
                  return UseCommand({}, {"1.22.3", "1.21.0"});
                },
                &status),
            "Use go1.22.3 now\n" + kNotEvaluatedTip);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(Use(), "go1.22.3");
  // No go.mod or go.work lies around the temporary home, so the tip that offers --mod stays away
  // and the output is empty.
  EXPECT_EQ(Printed([] { return UseCommand({}, {}); }, &status), "");
  ExpectWarning(status, "no version specified");
}

}  // namespace
}  // namespace kelp::cmd
