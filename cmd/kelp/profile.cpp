#include "cmd/kelp/profile.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "cmd/kelp/commands.hpp"
#include "core/config/config.hpp"
#include "core/helper/path.hpp"
#include "core/helper/tipf.hpp"
#include "core/helper/unix_path.hpp"
#include "core/layout/tree_check.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/platform.hpp"
#include "core/platform/links.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

using errorx::Sprintf;

namespace {

// The tool directory goes in front, so that the chosen Go wins over any other
// go found on PATH.
constexpr const char* kPosixFormat = "export GOROOT=\"%s\"\nexport PATH=\"%s\":$PATH";
constexpr const char* kPowershellFormat = "$env:GOROOT = \"%s\"\n$env:PATH = \"%s%c\" + $env:PATH";
constexpr const char* kFishFormat = "set -gx GOROOT %s\nset -gx PATH \"$GOROOT/bin\" $PATH";
// Expanded by the shell when it evaluates the lines.
constexpr const char* kToolDir = "$GOROOT/bin";

// The linked forms put the tool directory behind <root>/current and the
// launchers on PATH once: evaluated again, they find both there and leave
// PATH alone. An empty PATH gains no empty entry, which would mean the
// current directory.
constexpr const char* kPosixLinkFormat =
    "export GOROOT=\"%s\"\n"
    "case \":$PATH:\" in *\":$GOROOT/bin:%s:\"*) ;; *) export PATH=\"$GOROOT/bin:%s${PATH:+:$PATH}\" ;; esac";
constexpr const char* kPowershellLinkFormat =
    "$env:GOROOT = \"%s\"\n"
    "$env:PATH = (@(\"%s\", \"%s\") + @(($env:PATH -split '%c') | Where-Object { $_ -and $_ -ne \"%s\" -and $_ "
    "-ne \"%s\" })) -join '%c'";
constexpr const char* kFishLinkFormat =
    "set -gx GOROOT %s\n"
    "set -gx PATH \"$GOROOT/bin\" %s (for p in $PATH; contains -- $p \"$GOROOT/bin\" %s; or printf '%%s\\n' $p; "
    "end)";

bool IsTypographicQuote(const std::string& text, size_t i) {
  // U+2018 to U+201E: E2 80 98 to E2 80 9E in UTF-8.
  return i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' && text[i + 2] >= '\x98' &&
         text[i + 2] <= '\x9E';
}

// A path for the inside of a pair of double quotes in a POSIX shell. There a
// back slash escapes only $, a back-quote, ", \ and a line end, so any other
// back slash (a Windows path's) stays as it is; one at the very end would
// escape the closing quote.
std::string QuotePosix(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    const bool escapes = next == '\0' || next == '$' || next == '`' || next == '"' || next == '\\' || next == '\n';
    if (c == '"' || c == '$' || c == '`' || (c == '\\' && escapes)) out += '\\';
    out += c;
  }
  return out;
}

// PowerShell escapes with the back-quote and also ends a string at its
// typographic quote characters.
std::string QuotePowershell(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '`' || c == '"' || c == '$' || IsTypographicQuote(text, i)) out += '`';
    out += c;
  }
  return out;
}

// A path in fish's single quotes, where only \' and \\ are escapes.
std::string QuoteFish(const std::string& text) {
  std::string out = "'";
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\'' || (c == '\\' && (next == '\0' || next == '\\' || next == '\''))) out += '\\';
    out += c;
  }
  return out + "'";
}

constexpr char kListSeparator = platform::PathListSeparator(platform::kIsWindows);

}  // namespace

std::string GitBashProfile(const version::Version& version) {
  const std::string goroot = QuotePosix(JoinPath(ToUnixPath(version.Path), "go"));
  return Sprintf(kPosixFormat, goroot.c_str(), kToolDir);
}

std::string PowershellProfile(const version::Version& version) {
  const std::string goroot = QuotePowershell(JoinPath(version.Path, "go"));
  const std::string bin = QuotePowershell(JoinPath(version.Path, "go", "bin"));
  return Sprintf(kPowershellFormat, goroot.c_str(), bin.c_str(), kListSeparator);
}

std::string BashProfile(const version::Version& version) {
  if (platform::kIsWindows) Tipf("warn: bash style profile not support for windows, you should use --shell=gitbash");
  const std::string goroot = QuotePosix(JoinPath(version.Path, "go"));
  return Sprintf(kPosixFormat, goroot.c_str(), kToolDir);
}

std::string FishProfile(const version::Version& version) {
  return Sprintf(kFishFormat, QuoteFish(JoinPath(version.Path, "go")).c_str());
}

std::string LinkProfile(Dialect dialect, const std::string& root) {
  if (dialect == Dialect::kPowershell) {
    const std::string goroot = QuotePowershell(JoinPath(root, "current", "go"));
    const std::string tools = QuotePowershell(JoinPath(root, "current", "go/bin"));
    const std::string launchers = QuotePowershell(JoinPath(root, "bin"));
    return Sprintf(kPowershellLinkFormat, goroot.c_str(), tools.c_str(), launchers.c_str(), kListSeparator,
                   tools.c_str(), launchers.c_str(), kListSeparator);
  }
  if (dialect == Dialect::kFish) {
    const std::string launchers = QuoteFish(JoinPath(root, "bin"));
    return Sprintf(kFishLinkFormat, QuoteFish(JoinPath(root, "current", "go")).c_str(), launchers.c_str(),
                   launchers.c_str());
  }
  const std::string base = dialect == Dialect::kGitBash ? ToUnixPath(root) : root;
  const std::string launchers = QuotePosix(JoinPath(base, "bin"));
  return Sprintf(kPosixLinkFormat, QuotePosix(JoinPath(base, "current", "go")).c_str(), launchers.c_str(),
                 launchers.c_str());
}

errorx::Result<std::string> RunProfile(const std::string& shell) {
  auto dialect = ParseDialect(shell);
  if (!dialect.ok()) return dialect.error();
  auto store = version::ReadStore();
  if (!store.ok()) return store.error();
  auto use = layout::ReadVersionInUse();
  if (!use.ok()) return use.error();
  if (use->empty()) return errorx::Warnf("no using version");
  const auto record = store->Versions.find(*use);
  if (record == store->Versions.end()) return errorx::Errorf("using version %s not exist", use->c_str());
  KELP_TRY(layout::CheckInStore(record->second));
  switch (*dialect) {
    case Dialect::kGitBash: return GitBashProfile(record->second);
    case Dialect::kPowershell: return PowershellProfile(record->second);
    case Dialect::kFish: return FishProfile(record->second);
    case Dialect::kBash:
    case Dialect::kZsh: break;
  }
  return BashProfile(record->second);
}

// The linked form names no version: it reads neither the store nor `use`,
// and works before anything is installed.
errorx::Result<std::string> RunProfileLink(const std::string& shell) {
  auto dialect = ParseDialect(shell);
  if (!dialect.ok()) return dialect.error();
  auto root = config::GetInstallation();
  if (!root.ok()) return root.error();
  return LinkProfile(*dialect, *root);
}

// Without --shell, the lines are for the shell that $SHELL names.
std::string ShellWord(const std::optional<std::string>& given) {
  if (given) return *given;
  const char* login_shell = std::getenv("SHELL");
  return DefaultShellWord(login_shell == nullptr ? "" : login_shell, platform::kIsWindows);
}

errorx::Status ProfileCommand(const ProfileOptions& options, const Args&) {
  const std::string shell = ShellWord(options.shell);
  auto profile = options.link ? RunProfileLink(shell) : RunProfile(shell);
  if (!profile.ok()) return profile.error();
  std::fputs(profile->c_str(), stdout);
  std::fputc('\n', stdout);
  return {};
}

}  // namespace kelp::cmd
