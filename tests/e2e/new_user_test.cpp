// What a new user meets first: a CI root beside the user's own, language
// versions, settings that cannot work, several versions at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// A root that KELP_INSTALL names keeps its version in use in its link
// alone, which Wine cannot make (WindowsE2E.ARootOfItsOwnWithoutALinkRecordsNothing).
constexpr const char* kNoCiLink = "the CI root's version in use lives in its link, which Wine cannot make";

std::string LinkTarget(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A mirror with an index of small releases whose go prints the release
// name, a home to install into, and a CI root beside it.
class NewUser : public ::testing::Test, public World {
 protected:
  std::map<std::string, std::string> CiEnv() const {
    auto env = Env();
    env["KELP_INSTALL"] = CiRoot();
    return env;
  }
  std::string CiRoot() const { return scratch() / "ci root"; }
};

// What the user sees of the version in use, in one text, from a process
// of its own: current, list, profile, the link, and the go that bash, zsh
// and fish run after evaluating the linked profile.
std::string UsersView(const std::map<std::string, std::string>& env, const std::string& root) {
  const std::string kelp = Quoted(KelpBinary());
  std::string view = RunKelp({"current"}, env).out + RunKelp({"list"}, env).out +
                     RunKelp({"profile", "--shell", "bash"}, env).out + "link " + LinkTarget(root + "/current") + "\n";
  view +=
      "bash " + RunProcess({"/bin/bash", "-c", "eval \"$(" + kelp + " profile --link --shell bash)\" && go"}, env).out;
  view += "zsh " +
          RunProcess({"/usr/bin/zsh", "-fc", "eval \"$(" + kelp + " profile --link --shell zsh)\" && go"}, env).out;
  view +=
      "fish " +
      RunProcess({"/usr/bin/fish", "--no-config", "-c", kelp + " profile --link --shell fish | source; and go"}, env)
          .out;
  return view;
}

// The README's CI line, run with a root of its own, leaves the user's version
// in use alone, and so does every later command in that root. Each row was a
// mend: `use` lived only in config.toml, so the CI root wrote the user's.
TEST_F(NewUser, TheVersionInUseBelongsToTheInstallRoot) {
  KELP_POSIX_ONLY(kNoCiLink);
  Publish("go1.21.9");
  Publish("go1.22.3");
  ASSERT_EQ(Kelp({"-s", "install", "1.21.9", "--use"}).exit_code, 0);
  const std::string config = ReadFile(Root() + "/config.toml");
  const std::string view = UsersView(Env(), Root());
  ASSERT_EQ(view.substr(0, view.find('\n')), "go1.21.9");
  ASSERT_NE(view.find("fish go1.21.9\n"), std::string::npos) << view;

  const std::string kelp = Quoted(KelpBinary());
  struct Step {
    std::string script;  // run by bash in the CI root
    std::string ci_current;
  };
  const std::vector<Step> steps = {
      // Was: the user's current named go1.22.3, list marked nothing, profile
      // failed with "using version go1.22.3 not exist", the link ran go1.21.9.
      {kelp + " install 1.22.3 --use && eval \"$(" + kelp + " profile --shell bash --link)\" && go", "go1.22.3"},
      // Was: the user's use was emptied when it named the version removed.
      {kelp + " -s uninstall 1.22.3", ""},
      {kelp + " -s install 1.21.9 --use", "go1.21.9"},
      // Was: purge emptied the user's use.
      {kelp + " -s purge", ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.script);
    const ProcessResult ci = RunBash(step.script, CiEnv());
    EXPECT_EQ(ci.exit_code, 0) << ci.out << ci.err;
    EXPECT_EQ(ReadFile(Root() + "/config.toml"), config) << "byte for byte";
    EXPECT_EQ(UsersView(Env(), Root()), view);
    // The CI root's own record needs no config.toml: a fresh home reads it too.
    auto elsewhere = CleanEnv(scratch() / "another home");
    elsewhere["KELP_INSTALL"] = CiRoot();
    const ProcessResult current = RunKelp({"current"}, elsewhere);
    EXPECT_EQ(step.ci_current.empty() ? current.err : current.out,
              step.ci_current.empty() ? "no using version\n" : step.ci_current + "\n");
  }
  const ProcessResult line = RunBash(steps.front().script, CiEnv());
  EXPECT_TRUE(line.out.ends_with("\ngo1.22.3\n")) << "the CI job's go: " << line.out;
  EXPECT_EQ(RunKelp({"list"}, CiEnv()).out, "go1.22.3 (*)\n");
}

// The install setting decides which root is the configured one: each root
// keeps its own record across the change, and `use` cannot be written for
// the configured root while KELP_INSTALL names another.
TEST_F(NewUser, EachRootKeepsItsRecordWhenTheInstallSettingMovesIt) {
  KELP_POSIX_ONLY(kNoCiLink);
  Publish("go1.21.9");
  Publish("go1.22.3");
  ASSERT_EQ(Kelp({"-s", "install", "1.21.9", "--use"}).exit_code, 0);
  ASSERT_EQ(RunKelp({"-s", "install", "1.22.3", "--use"}, CiEnv()).exit_code, 0);
  const std::string config = ReadFile(Root() + "/config.toml");
  const std::string refused = "use is the configured root's setting; KELP_INSTALL names another root, " + CiRoot() +
                              ", which keeps its own version in use: run kelp use for it\n";
  // Each was written to config.toml, where neither root's link followed.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"config", "-w", "use=go1.21.9"}, {"config", "-u", "use"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult got = RunKelp(args, CiEnv());
    EXPECT_EQ(got.exit_code, 1);
    EXPECT_EQ(got.err, refused);
    EXPECT_EQ(ReadFile(Root() + "/config.toml"), config);
  }
  struct Step {
    std::vector<std::string> args;
    std::string current;  // and the one that list marks, and the link of the configured root
    std::string root;
  };
  const std::vector<Step> steps = {
      // Was go1.21.9, which the CI root lacks: list marked nothing and the link ran go1.22.3.
      {{"config", "-w", "install=" + CiRoot()}, "go1.22.3", CiRoot()},
      {{"config", "-u", "install"}, "go1.21.9", Root()},
      {{"config", "-w", "install=" + (scratch() / "empty root")}, "", scratch() / "empty root"},
      {{"config", "-w", "install=" + Root() + "/"}, "go1.21.9", Root()},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::PrintToString(step.args));
    ASSERT_EQ(Kelp(step.args).exit_code, 0);
    EXPECT_EQ(Kelp({"current"}).out, step.current.empty() ? "" : step.current + "\n");
    const std::string list = Kelp({"list", step.current.empty() ? "-c" : step.current}).out;
    EXPECT_EQ(list, step.current.empty() ? "0\n" : step.current + " (*)\n");
    EXPECT_EQ(LinkTarget(step.root + "/current"), step.current.empty() ? "" : "store/" + step.current);
  }
  EXPECT_EQ(LinkTarget(CiRoot() + "/current"), "store/go1.22.3") << "the root left behind keeps its record";
}

// What a warning says, on whichever stream the front end prints it.
std::string Said(const ProcessResult& got) { return got.out + got.err; }

// A language version written without the prefix means its newest patch, for
// install, use, exec and a module's go line; the full name keeps its release.
TEST_F(NewUser, ALanguageVersionMeansItsNewestPatch) {
  Publish("go1.19");
  Publish("go1.19.8");
  WriteFile(scratch() / "module/go.mod", "module example.com/m\n\ngo 1.19\n");
  const std::string chose = "Choose go1.19.8, the newest stable release of go1.19 ";
  struct Step {
    std::vector<std::string> args;
    std::string first_line;
  };
  const std::vector<Step> steps = {
      // Was "Fetch go1.19 from ...": the .0 release, because one of that name exists.
      {{"install", "1.19"}, chose + "in the index"},
      {{"install", "go1.19"}, "Fetch go1.19 from " + mirror().url("/go/" + ArchiveName("go1.19"))},
      // Was "Use go1.19 now".
      {{"use", "1.19"}, chose + "installed"},
      {{"use", "go1.19"}, "Use go1.19 now"},
      {{"exec", "1.19", "--", "go"}, "go1.19.8"},
      {{"exec", "go1.19", "--", "go"}, "go1.19"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::PrintToString(step.args));
    const ProcessResult got = Kelp(step.args);
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.out.substr(0, got.out.find('\n')), step.first_line) << got.out;
  }
  // The module's `go 1.19` line means the line as well.
  const ProcessResult mod =
      RunBash("cd '" + (scratch() / "module") + "' && " + KelpCommandLine() + " use --mod", TargetEnv(Env()));
  EXPECT_EQ(mod.out, Shown(scratch() / "module/go.mod") + " asks for 1.19\n" + chose + "installed\nUse go1.19.8 now\n" +
                         kNotEvaluatedTip);
}

// Given no version inside a module, use still refuses and install takes the
// newest stable release; both say what --mod would take. Outside a module
// they say nothing more.
TEST_F(NewUser, NoVersionInsideAModuleTipsMod) {
  Publish("go1.19.8");
  Publish("go1.22.3");
  WriteFile(scratch() / "module/go.mod", "module example.com/m\n\ngo 1.19\n");
  WriteFile(scratch() / "newest/go.mod", "module example.com/n\n\ngo 1.22\n");
  WriteFile(scratch() / "elsewhere/.keep", "");
  const std::string asks = Shown(scratch() / "module/go.mod") + " asks for 1.19";
  struct Step {
    std::string dir;
    std::string args;
    std::string first_line;  // of standard output
    std::string err;
    int exit_code;
  };
  const std::vector<Step> steps = {
      {"module", "use", asks + ", not installed: \"kelp install --mod\" installs it", "no version specified\n", 1},
      {"module", "install", asks + ": \"kelp install --mod\" installs go1.19.8", "", 0},
      {"module", "install --mod", asks, "", 0},
      {"module", "use", asks + ": \"kelp use --mod\" uses go1.19.8", "no version specified\n", 1},
      {"elsewhere", "use", "", "no version specified\n", 1},
      // The module asks for the newest stable release itself: nothing to add.
      {"newest", "install", "go1.22.3 already installed", "", 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.dir + ": kelp " + step.args);
    const ProcessResult got =
        RunBash("cd '" + (scratch() / step.dir) + "' && " + KelpCommandLine() + " " + step.args, TargetEnv(Env()));
    EXPECT_EQ(got.out.substr(0, got.out.find('\n')), step.first_line) << got.out;
    EXPECT_EQ(got.err, step.err);
    EXPECT_EQ(got.exit_code, step.exit_code);
  }
  const ProcessResult list = Kelp({"list"});
  EXPECT_NE(list.out.find("go1.22.3"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("go1.19.8"), std::string::npos) << list.out;
}

// A value that cannot work is refused when it is written, or, from the
// environment or the file, before the first request: the mirror is never
// asked. Each was once taken as it stood.
TEST_F(NewUser, SettingsThatCannotWorkAreRefused) {
  Publish("go1.22.3");
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string said;  // the whole message
  };
  const std::vector<Case> cases = {
      // Was a request for the URL "1.19.8".
      {{{"KELP_VERSION", "1.19.8"}},
       {"install", "1.22.3"},
       "invalid KELP_VERSION: \"1.19.8\" is not an http or https URL\n"},
      {{{"KELP_VERSION", "1.19.8"}}, {"search"}, "invalid KELP_VERSION: \"1.19.8\" is not an http or https URL\n"},
      // Was a fetch of the index, then of the archive's bare file name.
      {{{"KELP_MIRROR", ""}}, {"install", "1.22.3"}, "invalid KELP_MIRROR: \"\" is not an http or https URL\n"},
      {{{"KELP_MIRROR", "ftp://127.0.0.1/go/"}},
       {"install", "1.22.3"},
       "invalid KELP_MIRROR: \"ftp://127.0.0.1/go/\" is not an http or https URL\n"},
      {{{"KELP_INSTALL", "~/ci"}},
       {"install", "1.22.3"},
       "installation root " + Shown("~/ci") + " is not an absolute path: kelp does not expand ~\n"},
      {{{"KELP_INSTALL", "~/ci"}},
       {"search"},
       "installation root " + Shown("~/ci") + " is not an absolute path: kelp does not expand ~\n"},
      // Each was stored, to fail at its first use.
      {{},
       {"config", "-w", "listapi=1.19.8"},
       "invalid value for key listapi: \"1.19.8\" is not an http or https URL\n"},
      {{}, {"config", "-w", "mirror=http:///go/"}, "invalid value for key mirror: \"http:///go/\" has no host\n"},
      {{},
       {"config", "-w", "proxy=proxy.example:3128"},
       "invalid value for key proxy: \"proxy.example:3128\" is not an http or https URL\n"},
      {{},
       {"config", "-w", "install=~/kelp"},
       "invalid value for key install: \"~/kelp\" is not an absolute path: kelp does not expand ~\n"},
      {{}, {"config", "-w", "install=kelp"}, "invalid value for key install: \"kelp\" is not an absolute path\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env));
    auto env = Env();
    for (const auto& [key, value] : c.env) env[key] = value;
    const ProcessResult got = RunKelp(c.args, env);
    EXPECT_EQ(got.exit_code, 1);
    EXPECT_EQ(Said(got), c.said);
    EXPECT_EQ(ReadFile(Root() + "/config.toml"), "") << "nothing written";
  }
  EXPECT_TRUE(mirror().ServedRequests().empty());
}

// Several versions at once: each is installed or removed on its own, the
// failures named at the end. The extra words were ignored without a word.
TEST_F(NewUser, SeveralVersionsAtOnce) {
  for (const char* version : {"go1.20.1", "go1.21.9", "go1.22.3"}) Publish(version);
  struct Step {
    std::vector<std::string> args;
    int exit_code;
    std::string list;   // kelp list afterwards
    std::string error;  // the end of what is said, empty for none
  };
  const std::vector<Step> steps = {
      // Was go1.21.9 alone.
      {{"install", "1.21.9", "1.22.3"}, 0, "go1.22.3\ngo1.21.9\n", ""},
      {{"install", "1.20.1", "1.99", "abc", "1.21.9"},
       1,
       "go1.22.3\ngo1.21.9\ngo1.20.1\n",
       "1.99: no matching version found for go1.99\nabc: invalid version: abc\n2 of 4 versions not installed: 1.99, "
       "abc\n"},
      {{"install", "--use", "1.20.1", "1.21.9"},
       1,
       "go1.22.3\ngo1.21.9\ngo1.20.1\n",
       "--use takes one version, not 2\n"},
      // Was go1.20.1 alone.
      {{"uninstall", "1.20.1", "1.19", "1.22.3"},
       1,
       "go1.21.9\n",
       "1.19: 1.19 not installed\n1 of 3 versions not uninstalled: 1.19\n"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::PrintToString(step.args));
    const ProcessResult got = Kelp(step.args);
    EXPECT_EQ(got.exit_code, step.exit_code) << got.out << got.err;
    EXPECT_TRUE(Said(got).ends_with(step.error)) << Said(got);
    EXPECT_EQ(Kelp({"list"}).out, step.list);
  }
  const ProcessResult again = Kelp({"install", "1.21.9", "1.22.3"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out.rfind("go1.21.9 already installed\nFetch go1.22.3 from ", 0), 0u) << again.out;
  EXPECT_TRUE(again.out.ends_with("Version go1.22.3 installed\n")) << again.out;
}

// A record without a path names no tree; install replaces it quietly.
TEST_F(NewUser, ARecordWithoutAPathIsReplacedQuietly) {
  Publish("go1.22.3");
  WriteFile(Root() + "/store.toml", "[store.'go1.22.3']\nversion = 'go1.22.3'\npath = ''\n");
  const ProcessResult got = Kelp({"install", "1.22.3"});
  EXPECT_EQ(got.exit_code, 0) << got.err;
  // Was "warning: store.toml records go1.22.3 at , outside the store: ...".
  EXPECT_EQ(got.err, "");
  EXPECT_NE(ReadFile(Root() + "/store.toml").find("path = '" + Recorded(Root() + "/store/go1.22.3") + "'"),
            std::string::npos);
}

}  // namespace
}  // namespace kelp::testing
