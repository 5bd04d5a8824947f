// `cmake --install` lays out the man page and the completion scripts where
// man and the shells look, and the page says what the help says.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::testing {
namespace {

// The "  name   short help" lines of a help text's section, split at the
// first run of two blanks after the name.
std::vector<std::pair<std::string, std::string>> SectionEntries(const std::string& help, const std::string& section) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::istringstream in(help.substr(help.find(section + ":\n") + section.size() + 2));
  for (std::string line; std::getline(in, line) && !line.empty();) {
    const size_t start = line.find_first_not_of(' ');
    const size_t gap = line.find("  ", start);
    if (gap == std::string::npos) continue;
    entries.emplace_back(line.substr(start, gap - start), line.substr(line.find_first_not_of(' ', gap)));
  }
  return entries;
}

TEST(InstallLayout, ManPageAndCompletionsUnderThePrefix) {
  KELP_POSIX_ONLY("it installs the Linux build tree, whose man page and completion directories kelp.exe's zip has not");
  TempDir prefix;
  const auto env = CleanEnv(prefix / "home");
  const ProcessResult installed = RunProcess({KELP_CMAKE, "--install", BuildDir(), "--prefix", prefix.path()}, env);
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;

  for (const auto& [shell, path] :
       std::vector<std::pair<std::string, std::string>>{{"bash", "share/bash-completion/completions/kelp"},
                                                        {"zsh", "share/zsh/site-functions/_kelp"},
                                                        {"fish", "share/fish/vendor_completions.d/kelp.fish"}}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadFile(prefix / path), RunKelp({"completion", shell}, env).out);
  }

  auto man_env = env;
  man_env["MANWIDTH"] = "200";
  man_env["LANG"] = "C";
  const ProcessResult page = RunProcess({"/usr/bin/man", "-l", prefix / "share/man/man1/kelp.1"}, man_env);
  ASSERT_EQ(page.exit_code, 0) << page.err;
  EXPECT_EQ(page.err, "");
  EXPECT_NE(page.out.find("kelp - kelp is a tool to manage local Go versions"), std::string::npos) << page.out;
  EXPECT_NE(page.out.find("\n       kelp [flags]\n       kelp [command]\n"), std::string::npos) << page.out;

  // Every command and every flag of the help, with the same words.
  const std::string root_help = RunKelp({"help"}, env).out;
  const auto commands = SectionEntries(root_help, "Available Commands");
  ASSERT_GE(commands.size(), 12u) << root_help;
  for (const auto& [name, text] : commands) {
    SCOPED_TRACE(name);
    const size_t entry = page.out.find("\n       kelp " + name + " ");
    ASSERT_NE(entry, std::string::npos);
    EXPECT_NE(page.out.find("\n              " + text + "\n", entry), std::string::npos);
    for (const auto& [flag, flag_text] : SectionEntries(RunKelp({name, "--help"}, env).out, "Flags")) {
      if (flag.find("--help") != std::string::npos) continue;
      SCOPED_TRACE(flag);
      EXPECT_NE(page.out.find(flag_text, entry), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kelp::testing
