// The completion scripts in the real shells: bash and zsh through their
// completion functions, fish through its own completion engine. Every word
// comes from `kelp __complete`.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/index_copy.hpp"
#include "tests/support/mirror.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

using Words = std::vector<std::string>;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    world_.Record({"go1.21.0", "go1.22.3"});
    world_.SetUse("go1.22.3");
    WriteFile(
        IndexCopy(world_.CacheDir(), world_.HomeEnv()),
        IndexJson({{"go1.21.10", true, {IndexFile("go1.21.10", kOs, kArch)}},
                   {"go1.23rc1", false, {IndexFile("go1.23rc1", kOs, kArch)}},
                   {"go1.22.3", true, {IndexFile("go1.22.3", kOs, kArch), IndexFile("go1.22.3", "", "", "source")}},
                   {"../../x", true, {}}}));
    // File names that a shell's default completion would offer.
    WriteFile(world_.Home() + "/go1.99.txt", "");
    WriteFile(world_.Home() + "/gitbash.txt", "");
    env_ = TargetEnv(world_.HomeEnv());
    env_["PATH"] = KelpDirForPath(world_.scratch() / "bin") + ":" + env_["PATH"];
  }

  // The script that `kelp completion <shell>` writes, made once per test.
  std::string Script(const std::string& shell, bool descriptions) {
    const std::string path = world_.Home() + "/" + shell + (descriptions ? ".desc" : ".plain");
    if (Exists(path)) return path;
    Words args = {"completion", shell};
    if (!descriptions) args.push_back("--no-descriptions");
    WriteFile(path, RunKelp(args, env_).out);
    return path;
  }

  // The lines that a shell offers for `line`, a command line with the cursor
  // at its end.
  std::vector<std::string> Offered(const std::string& shell, const std::string& line, bool descriptions) {
    const std::string script = Script(shell, descriptions);
    std::string words;
    for (const std::string& word : Words(Split(line))) words += " '" + word + "'";
    ProcessResult result;
    if (shell == "bash") {
      result = RunBash("cd ~; source '" + script + "'; COMP_WORDS=(" + words +
                           "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kelp; " +
                           "(( ${#COMPREPLY[@]} == 0 )) || printf '%s\\n' \"${COMPREPLY[@]}\"",
                       env_);
    } else if (shell == "zsh") {
      // compadd reports what it was given: the words after "--" and, with
      // -d, the lines it would show for them.
      result = RunProcess({"/usr/bin/zsh", "-f", "-c",
                           "cd ~; source '" + script +
                               "'; compadd() { local -a offered; [[ $4 == -d ]] && offered=(${(P)5});"
                               " print -l -- ${offered:-${@[${@[(i)--]}+1,-1]}}; };"
                               " words=(" +
                               words + "); CURRENT=${#words}; _kelp || true"},
                          env_);
    } else {
      result =
          RunProcess({"/usr/bin/fish", "-N", "-c", "cd ~; source '" + script + "'; complete -C '" + line + "'"}, env_);
    }
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "") << shell;
    return Lines(result.out);
  }

  static Words Split(const std::string& line) {
    Words words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    if (line.empty() || line.back() == ' ') words.push_back("");
    return words;
  }

  World world_;
  std::map<std::string, std::string> env_;
};

TEST_F(Completion, EveryShellOffersTheSameWords) {
  struct Case {
    std::string line;
    Words want;
  } cases[] = {
      {"kelp un", {"uninstall"}},
      {"kelp u", {"uninstall", "ui", "use"}},
      {"kelp use ", {"go1.22.3", "go1.21.0"}},
      {"kelp use 1.2", {"1.22.3", "1.21.0"}},
      {"kelp -s uninstall go1.21", {"go1.21.0"}},
      {"kelp ui ", {"go1.22.3", "go1.21.0"}},
      {"kelp install ", {"go1.23rc1", "go1.22.3", "go1.21.10"}},
      {"kelp i 1.22", {"1.22.3"}},
      // Each takes several versions; only the first was offered, and again
      // each one already named.
      {"kelp install go1.22.3 ", {"go1.23rc1", "go1.21.10"}},
      {"kelp ui 1.21.0 ", {"go1.22.3"}},
      {"kelp uninstall go1.21.0 go1.22.3 ", {}},
      {"kelp use go1.22.3 ", {}},
      {"kelp use go1.9", {}},
      // zsh and pwsh were missing.
      {"kelp profile --shell ", {"gitbash", "powershell", "pwsh", "cmd", "bash", "zsh", "fish"}},
      {"kelp exec ", {"go1.22.3", "go1.21.0"}},
      {"kelp exec 1.21", {"1.21.0"}},
      {"kelp exec go1.22.3 -- ", {}},
      {"kelp profile --shell p", {"powershell", "pwsh"}},
      {"kelp profile --shell z", {"zsh"}},
      {"kelp profile --shell bash ", {}},
      {"kelp search --lines ", {}},
      {"kelp ls --a", {"--ascend"}},
      {"kelp pru", {"prune"}},
      {"kelp prune --keep ", {"go1.22.3", "go1.21.0"}},
      {"kelp prune --d", {"--dry-run"}},
      {"kelp -s search --u", {"--unstable"}},
      {"kelp current --", {"--json", "--help", "--silence"}},
      {"kelp completion z", {"zsh"}},
      {"kelp completion zsh --n", {"--no-descriptions"}},
      {"kelp help u", {"uninstall", "ui", "use"}},
      {"kelp __", {}},
  };
  for (const char* shell : {"bash", "zsh", "fish"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(shell) + ": " + c.line);
      EXPECT_EQ(Offered(shell, c.line, false), c.want);
    }
  }
}

TEST_F(Completion, DescriptionsUnlessTurnedOff) {
  struct Case {
    std::string shell;
    Words with, without;
  } cases[] = {
      {"bash", {"go1.22.3  (in use)", "go1.21.0  (installed)"}, {"go1.22.3", "go1.21.0"}},
      {"zsh", {"go1.22.3  -- in use", "go1.21.0  -- installed"}, {"go1.22.3", "go1.21.0"}},
      {"fish", {"go1.22.3\tin use", "go1.21.0\tinstalled"}, {"go1.22.3", "go1.21.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    EXPECT_EQ(Offered(c.shell, "kelp use ", true), c.with);
    EXPECT_EQ(Offered(c.shell, "kelp use ", false), c.without);
  }
  EXPECT_EQ(Offered("bash", "kelp use 1.22", true), Words{"1.22.3"}) << "one word to insert, without its description";
}

TEST_F(Completion, InstallOffersNothingWithoutACachedIndex) {
  ::unlink(IndexCopy(world_.CacheDir(), world_.HomeEnv()).c_str());
  for (const char* shell : {"bash", "zsh", "fish"}) {
    SCOPED_TRACE(shell);
    EXPECT_EQ(Offered(shell, "kelp install ", false), Words{});
  }
}

TEST_F(Completion, BashSplitsTheFlagValueAtTheEqualsSign) {
  const std::string script = Script("bash", false);
  const ProcessResult result =
      RunBash("source '" + script +
                  "'; COMP_WORDS=(kelp profile --shell =); COMP_CWORD=3; _kelp; printf '%s\\n' \"${COMPREPLY[@]}\";"
                  " COMP_WORDS=(kelp profile --shell = b); COMP_CWORD=4; _kelp; printf '%s\\n' \"${COMPREPLY[@]}\"",
              env_);
  EXPECT_EQ(result.out, "gitbash\npowershell\npwsh\ncmd\nbash\nzsh\nfish\nbash\n") << result.err;
  EXPECT_EQ(Offered("fish", "kelp profile --shell=po", false), Words{"--shell=powershell"});
}

// With neither -o default nor -o bashdefault, bash offers file names
// nowhere, also where kelp offers nothing.
TEST_F(Completion, BashNeverFallsBackToFileNames) {
  const ProcessResult result = RunBash("source '" + Script("bash", true) + "'; complete -p kelp", env_);
  EXPECT_EQ(result.out, "complete -o nosort -F _kelp kelp\n") << result.err;
}

TEST_F(Completion, ZshWithoutCompinitLoadsItItself) {
  const std::string script = Script("zsh", true);
  const ProcessResult result =
      RunProcess({"/usr/bin/zsh", "-f", "-c", "source '" + script + "' && print -r -- ${_comps[kelp]}"}, env_);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "_kelp\n");
  EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
}  // namespace kelp::testing
