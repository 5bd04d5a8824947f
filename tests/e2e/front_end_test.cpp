#include <gtest/gtest.h>

#include <map>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

class FrontEnd : public ::testing::Test {
 protected:
  ProcessResult Kelp(const std::vector<std::string>& args) { return RunKelp(args, world_.HomeEnv()); }
  World world_;
};

TEST_F(FrontEnd, StreamsAndExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // exact
    std::string err;  // exact
  } cases[] = {
      // Each was "kelp versoin ...", and --version an unknown flag.
      {{"version"}, 0, "kelp version v" KELP_PROJECT_VERSION " " + kGoPlatform + "\n", ""},
      {{"-s", "version"}, 0, "kelp version v" KELP_PROJECT_VERSION " " + kGoPlatform + "\n", ""},
      {{"--version"}, 0, "kelp version v" KELP_PROJECT_VERSION " " + kGoPlatform + "\n", ""},
      {{"-s", "--version"}, 0, "kelp version v" KELP_PROJECT_VERSION " " + kGoPlatform + "\n", ""},
      {{"-v"}, 0, "kelp version v" KELP_PROJECT_VERSION " " + kGoPlatform + "\n", ""},
      // Unknown flags are suggested as unknown commands are; each was "The
      // following argument was not expected".
      {{"install", "--usee", "1.22"},
       1,
       "",
       "unknown flag \"--usee\" for \"kelp install\"\n\nDid you mean this?\n\t--use\n\n"},
      {{"ls", "--jsn=1"}, 1, "", "unknown flag \"--jsn\" for \"kelp list\"\n\nDid you mean this?\n\t--json\n\n"},
      {{"--versio"}, 1, "", "unknown flag \"--versio\" for \"kelp\"\n\nDid you mean this?\n\t--version\n\n"},
      {{"list", "-c", "-x"}, 1, "", "unknown flag \"-x\" for \"kelp list\"\n"},
      {{"list", "-v"}, 1, "", "unknown flag \"-v\" for \"kelp list\"\n"},
      {{"list", "-cn", "-1", "--zzzzzz"}, 1, "", "unknown flag \"--zzzzzz\" for \"kelp list\"\n"},
      {{"lisst", "-s"}, 1, "", "unknown command \"lisst\" for \"kelp\"\n\nDid you mean this?\n\tlist\n\n"},
      {{"zzzzzz"}, 1, "", "unknown command \"zzzzzz\" for \"kelp\"\n"},
      {{"config", "-w", "mirror"}, 1, "", "error: invalid key=value pair: mirror\n"},
      {{"-s", "config", "-w", "mirror"}, 1, "", ""},
      // These four warnings were on standard output.
      {{"cfg", "-w", "Mirror=x"}, 1, "", "key Mirror not found in config\n"},
      {{"config", "-w", "mirror="}, 1, "", "invalid value for key: mirror=\n"},
      {{"config", "-w", "nosuch="}, 1, "", "key nosuch not found in config\n"},
      {{"config", "-u", "mirror", "mirror"}, 1, "", "key mirror not found in config\n"},
      {{"-s", "config", "-u", "mirror", "mirror"}, 1, "", ""},
      {{"help", "nosuch"}, 1, "", "Unknown help topic [`nosuch`]\n"},
      {{"completion", "nosuch"}, 1, "", "unknown command \"nosuch\" for \"kelp completion\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult result = Kelp(c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

// A shell that captures a failed command's output gets nothing; the message
// reaches the terminal. `v` used to hold "no using version".
TEST_F(FrontEnd, ACapturedFailureIsEmpty) {
  const std::string kelp = KelpCommandLine();
  const struct {
    std::vector<std::string> shell;
    std::string script;
  } cases[] = {
      {{"/bin/bash", "-c"}, "v=$(" + kelp + " current); echo \"[$v] $?\""},
      {{"/usr/bin/zsh", "-f", "-c"}, "v=$(" + kelp + " current); echo \"[$v] $?\""},
      {{"/usr/bin/fish", "--no-config", "-c"}, "set v (" + kelp + " current); echo \"[$v] $status\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell.front());
    std::vector<std::string> argv = c.shell;
    argv.push_back(c.script);
    const ProcessResult result = RunProcess(argv, TargetEnv(world_.HomeEnv()));
    EXPECT_EQ(result.out, "[] 1\n");
    EXPECT_EQ(result.err, "no using version\n");
  }
}

// One check serves every source of settings: a control character in
// config.toml (a NUL that cut the value short, an ESC), in config -w or in
// the environment is refused in one line that names the setting, and shown
// escaped, never raw.
TEST_F(FrontEnd, NoSettingHoldsAControlCharacter) {
  const std::string root = world_.Root();
  struct Case {
    std::string what;
    std::string config;  // config.toml's text
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string says;
  };
  const Case cases[] = {
      {"a NUL in install", "install = \"" + root + "/a\\u0000b\"\n", {"list"}, {}, "invalid install in "},
      {"a NUL in use", "use = \"go1.91.0\\u0000x\"\n", {"current"}, {}, "invalid use in "},
      {"an ESC in listapi", "listapi = \"http://h/\\u001b[2J\"\n", {"search"}, {}, "invalid listapi in "},
      {"an ESC written by config -w", "", {"config", "-w", "install=" + root + "/\x1b[2J"}, {}, "invalid value"},
      {"an ESC in KELP_INSTALL", "", {"list"}, {{"KELP_INSTALL", root + "/\x1b[2J"}}, "invalid KELP_INSTALL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(root + "/config.toml", c.config);
    auto env = world_.HomeEnv();
    for (const auto& [name, value] : c.env) env[name] = value;
    const ProcessResult result = RunKelp(c.args, env);
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_TRUE(IsOneLine(result.err)) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("holds a control character"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << "shown raw";
    EXPECT_EQ(result.err.find('\0'), std::string::npos) << "shown raw";
  }
  WriteFile(root + "/config.toml", "");
}

TEST_F(FrontEnd, ConfigShowsDefaultsAndNeverAPassword) {
  const std::string dir = world_.Root();
  ProcessResult result = Kelp({"config"});
  EXPECT_EQ(result.out,
            "listapi=https://go.dev/dl/?mode=json&include=all\nmirror=https://dl.google.com/go/\n"
            "proxy=(system proxy)\ninstall=" +
                world_.Shown(dir) + "\nuse=\n\n");
  EXPECT_EQ(ReadFile(dir + "/config.toml"), "");

  world_.Record({"go1.21.0", "go1.22.3"});
  ASSERT_EQ(Kelp({"cfg", "-w", "-u", "proxy=http://me:s3cret@proxy:3128", "use=go1.21.0", "use=go1.22.3"}).exit_code,
            0);
  result = Kelp({"config"});
  EXPECT_NE(result.out.find("\nproxy=http://me:xxxxx@proxy:3128\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nuse=go1.22.3\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("s3cret"), std::string::npos);

  const std::string before = ReadFile(dir + "/config.toml");
  EXPECT_EQ(Kelp({"config", "-w", "use=go1.20.0", "mirror="}).exit_code, 1);
  EXPECT_EQ(ReadFile(dir + "/config.toml"), before) << "all pairs or none";
  // Only the first "=" splits; the proxy text a=b was stored, and cannot work.
  result = Kelp({"config", "-w", "proxy=a=b"});
  EXPECT_EQ(result.err, "invalid value for key proxy: \"a=b\" is not an http or https URL\n");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(ReadFile(dir + "/config.toml"), before);
  EXPECT_EQ(Kelp({"config", "-u", "use"}).exit_code, 0);
  EXPECT_EQ(Kelp({"current"}).err, "no using version\n");
}

TEST_F(FrontEnd, ConfigNamesTheEnvironmentsOverridesOnStandardError) {
  auto env = world_.HomeEnv();
  const std::string shown = RunKelp({"config"}, env).out;
  EXPECT_EQ(RunKelp({"config"}, env).err, "");
  env["KELP_MIRROR"] = "http://me:s3cret@127.0.0.1:1/go/";
  env["KELP_INSTALL"] = "";
  ProcessResult result = RunKelp({"config"}, env);
  EXPECT_EQ(result.out, shown) << "standard output shows the file";
  EXPECT_EQ(result.err,
            "KELP_MIRROR=http://me:xxxxx@127.0.0.1:1/go/ overrides mirror\nKELP_INSTALL= overrides install\n");
  EXPECT_EQ(RunKelp({"-s", "config"}, env).err, "");
}

TEST_F(FrontEnd, ParserErrorsGoToStandardErrorWithStatusOne) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"version", "--version"}, {"list", "--bogus"}, {"list", "-n", "abc"}, {"list", "-n"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult result = Kelp(args);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
  }
}

TEST_F(FrontEnd, HelpHasTheUsualSections) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"-h"}, {"help"}, {"--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult result = Kelp(args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind(
                  "kelp is a tool to manage local Go versions\n\nUsage:\n  kelp [flags]\n  kelp [command]\n\n", 0),
              0u);
    EXPECT_NE(result.out.find("\n  completion  Generate the autocompletion script for the specified shell\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("\nFlags:\n  -h, --help      help for kelp\n  -s, --silence   Do not show any tip, warn, "
                              "error\n  -v, --version   version for kelp\n\nUse \"kelp [command] --help\" for more "
                              "information about a command.\n"),
              std::string::npos);
  }
  // The description said nothing of the pattern or of -c and -n.
  const std::string list_help =
      "List local installed Go versions, newest first; the one in use is marked (*).\n\n"
      "The pattern is a regular expression, found anywhere in a name: 1\\.22 matches go1.22.3 and\n"
      "go1.22rc1. -n shows the first n matching versions (20 unless given, all with -1), and -c counts\n"
      "what -n lets through: -c -n -1 counts all the matching versions.\n\n"
      "Usage:\n  kelp list [pattern] [flags]\n\n"
      "Aliases:\n  list, ls\n\n"
      "Flags:\n"
      "      --ascend      sort by version in ascending order\n"
      "  -c, --count       show count of matching versions\n"
      "  -h, --help        help for list\n"
      "      --json        print the result as one JSON document\n"
      "  -n, --lines int   number of lines to display, list all if n=-1 (default 20)\n\n"
      "Global Flags:\n  -s, --silence   Do not show any tip, warn, error\n";
  EXPECT_EQ(Kelp({"help", "list"}).out, list_help);
  EXPECT_EQ(Kelp({"ls", "--help"}).out, list_help);
  // The usage lines come from the declared arguments, in help and in the man
  // page alike. Those of install and uninstall hid that each takes several.
  auto man_env = world_.HomeEnv();
  man_env["MANWIDTH"] = "200";
  man_env["LANG"] = "C";
  const std::string page = RunProcess({"/usr/bin/man", "-l", BuildDir() + "/generated/kelp.1"}, man_env).out;
  for (const auto& [command, usage] : std::vector<std::pair<std::string, std::string>>{
           {"install", "kelp install [version...] [flags]"},
           {"uninstall", "kelp uninstall <version>... [flags]"},
           {"use", "kelp use <version> [flags]"},
           {"exec", "kelp exec <version> [--] <command> [args...] [flags]"},
           {"search", "kelp search [pattern] [flags]"}}) {
    SCOPED_TRACE(command);
    EXPECT_NE(Kelp({command, "--help"}).out.find("\nUsage:\n  " + usage + "\n"), std::string::npos);
    EXPECT_NE(page.find("\n       " + usage + "\n"), std::string::npos) << page;
  }
  // The page had no examples, and config's help no keys.
  EXPECT_NE(page.find("\nEXAMPLES\n"), std::string::npos) << page;
  EXPECT_NE(page.find("\n              kelp install 1.22 --use\n"), std::string::npos) << page;
  const std::string config_help = Kelp({"config", "--help"}).out;
  for (const std::string key : {"listapi", "mirror", "proxy", "install", "use"})
    EXPECT_NE(config_help.find("\n  " + key + " "), std::string::npos) << key << " in " << config_help;
  EXPECT_NE(
      Kelp({"profile", "-h"})
          .out.find(std::string(
                        "      --shell string   shell to use for profile: gitbash, powershell, pwsh, cmd, bash, zsh or "
                        "fish ") +
                    // kelp.exe reads no $SHELL.
                    (kTargetWindows ? "(default \"gitbash\")\n" : "(default: the one $SHELL names, else gitbash)\n")),
      std::string::npos);
}

// The words themselves are checked in the shells (completion_test.cpp).
TEST_F(FrontEnd, EveryShellGetsACompletionScriptThatAsksKelp) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    ProcessResult result = Kelp({"completion", shell});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find(" __complete -- "), std::string::npos) << result.out;
    result = Kelp({"completion", shell, "--no-descriptions"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find(" __complete --no-descriptions -- "), std::string::npos) << result.out;
  }
}

}  // namespace
}  // namespace kelp::testing
