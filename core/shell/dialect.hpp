#pragma once

#include <string>
#include <vector>

#include "pkg/errorx/result.hpp"

namespace kelp::shell {

// The shells that `profile` writes lines for.
enum class Dialect { kGitBash, kPowershell, kCmd, kBash, kZsh, kFish };

struct DialectName {
  std::string word;  // as --shell takes it
  Dialect dialect;
  std::string description;
};

// Every word that --shell takes, in the order help and completion show
// them; pwsh is PowerShell's own name for itself.
const std::vector<DialectName>& DialectNames();

// The dialect of a --shell word, compared exactly. Any other word, the
// empty one included, is an error that lists the known words.
errorx::Result<Dialect> ParseDialect(const std::string& word);

// The --shell word to use when none is given: on Windows gitbash; elsewhere
// the base name of `login_shell` ($SHELL) when it is a known dialect other
// than gitbash, else gitbash.
std::string DefaultShellWord(const std::string& login_shell, bool windows);

// The help text of --shell, with the words and the default of `windows`.
std::string ShellFlagHelp(bool windows);

}  // namespace kelp::shell
