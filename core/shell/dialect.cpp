/*
 * Parsing, the default choice and the help text all walk one table of shell words, so a new row
 * reaches all three. The default is spelled apart from it, in kDesignDefault and again in the help
 * text, and these must agree.
 */
#include "core/shell/dialect.hpp"

namespace kelp::shell {

const std::vector<DialectName>& DialectNames() {
  // Built once, on the first call. Two words share kPowershell, so a dialect does not lead back to
  // a single word.
  static const std::vector<DialectName> names = {
      {"gitbash", Dialect::kGitBash, "Git Bash on Windows"},
      {"powershell", Dialect::kPowershell, "PowerShell"},
      {"pwsh", Dialect::kPowershell, "PowerShell"},
      {"cmd", Dialect::kCmd, "cmd.exe, through a file it calls"},
      {"bash", Dialect::kBash, "bash and other POSIX shells"},
      {"zsh", Dialect::kZsh, "zsh"},
      {"fish", Dialect::kFish, "fish"},
  };
  return names;
}

namespace {

constexpr const char* kDesignDefault = "gitbash";

// "gitbash, powershell, pwsh, cmd, bash, zsh or fish".
std::string DialectWordList() {
  const auto& names = DialectNames();
  std::string out;
  // Three words would give "a, b or c"; a lone word gets no separator, as the first position is
  // tested first.
  for (size_t i = 0; i < names.size(); ++i)
    out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i].word;
  return out;
}

}  // namespace

std::string ShellFlagHelp(bool windows) {
  return "shell to use for profile: " + DialectWordList() +
         (windows ? " (default \"gitbash\")" : " (default: the one $SHELL names, else gitbash)");
}

errorx::Result<Dialect> ParseDialect(const std::string& word) {
  for (const DialectName& name : DialectNames())
    if (name.word == word) return name.dialect;
  return errorx::Errorf("unknown shell \"%s\" for --shell: use %s", word.c_str(), DialectWordList().c_str());
}

std::string DefaultShellWord(const std::string& login_shell, bool windows) {
  if (windows) return kDesignDefault;
  // Without a slash, rfind gives npos, and adding 1 wraps to 0: the whole string is the base name.
  const std::string base = login_shell.substr(login_shell.rfind('/') + 1);
  for (const DialectName& name : DialectNames())
    if (name.word == base && name.dialect != Dialect::kGitBash) return base;
  return kDesignDefault;
}

}  // namespace kelp::shell
