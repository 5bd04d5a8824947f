// What a new user meets first: a CI root beside the user's own, language
// versions, settings that cannot work, several versions at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/mirror.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::testing {
namespace {

std::string ArchiveName(const std::string& version) { return version + ".linux-amd64.tar.gz"; }

std::string LinkTarget(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A mirror with an index of small releases whose go prints the release
// name, and a home to install into.
class NewUser : public ::testing::Test {
 protected:
  void Publish(const std::string& version) {
    const std::string tree = scratch_ / ("tree-" + version);
    const std::string archive = scratch_ / ArchiveName(version);
    const ProcessResult made =
        RunBash("set -e; mkdir -p '" + tree + "/go/bin'; printf '#!/bin/sh\\necho " + version + "\\n' > '" + tree +
                    "/go/bin/go'; chmod 755 '" + tree + "/go/bin/go'; tar -czf '" + archive + "' -C '" + tree +
                    "' go; sha256sum '" + archive + "' | cut -d' ' -f1 | tr -d '\\n'",
                CleanEnv(scratch_.path()));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string bytes = ReadFile(archive);
    mirror_.AddFile("go/" + ArchiveName(version), bytes);
    Version file = IndexFile(version, "linux", "amd64", "archive", bytes.size(), made.out);
    file.Filename = ArchiveName(version);
    releases_.push_back({version, true, {file}});
    mirror_.AddFile("dl/index.json", IndexJson(releases_));
  }

  std::map<std::string, std::string> Env() const {
    auto env = CleanEnv(home_.path());
    env["KELP_VERSION"] = mirror_.url("/dl/index.json");
    env["KELP_MIRROR"] = mirror_.url("/go/");
    env["KELP_TEST_BACKOFF_MS"] = "1";
    return env;
  }
  std::map<std::string, std::string> CiEnv() const {
    auto env = Env();
    env["KELP_INSTALL"] = CiRoot();
    return env;
  }
  ProcessResult Kelp(const std::vector<std::string>& args) const { return RunKelp(args, Env()); }

  std::string Root() const { return home_ / ".kelp"; }
  std::string CiRoot() const { return scratch_ / "ci root"; }

  TempDir scratch_;
  TempDir home_;
  Mirror mirror_;
  std::vector<GoVersion> releases_;
};

// What the user sees of the version in use, in one text, from a process
// of its own: current, list, profile, the link, and the go that bash, zsh
// and fish run after evaluating the linked profile.
std::string UsersView(const std::map<std::string, std::string>& env, const std::string& root) {
  const std::string kelp = Quoted(KELP_BINARY);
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
  Publish("go1.21.9");
  Publish("go1.22.3");
  ASSERT_EQ(Kelp({"-s", "install", "1.21.9", "--use"}).exit_code, 0);
  const std::string config = ReadFile(Root() + "/config.toml");
  const std::string view = UsersView(Env(), Root());
  ASSERT_EQ(view.substr(0, view.find('\n')), "go1.21.9");
  ASSERT_NE(view.find("fish go1.21.9\n"), std::string::npos) << view;

  const std::string kelp = Quoted(KELP_BINARY);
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
    auto elsewhere = CleanEnv(scratch_ / "another home");
    elsewhere["KELP_INSTALL"] = CiRoot();
    const ProcessResult current = RunKelp({"current"}, elsewhere);
    EXPECT_EQ(step.ci_current.empty() ? current.err : current.out,
              step.ci_current.empty() ? "no using version\n" : step.ci_current + "\n");
  }
  const ProcessResult line = RunBash(steps.front().script, CiEnv());
  EXPECT_TRUE(line.out.ends_with("\ngo1.22.3\n")) << "the CI job's go: " << line.out;
  EXPECT_EQ(RunKelp({"list"}, CiEnv()).out, "go1.22.3 (*)\n");
}

}  // namespace
}  // namespace kelp::testing
