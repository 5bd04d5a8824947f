#include "core/shell/activation_lines.hpp"

#include "core/helper/path.hpp"
#include "core/helper/unix_path.hpp"
#include "core/platform.hpp"
#include "core/platform/links.hpp"
#include "core/platform/paths.hpp"
#include "core/root/owned_names.hpp"
#include "pkg/errorx/error.hpp"

namespace kelp::shell {

using errorx::Sprintf;

namespace {

// The tool directory goes in front, so that the chosen Go wins over any other
// go found on PATH.
constexpr const char* kPosixFormat = "export GOROOT=\"%s\"\nexport PATH=\"%s\":$PATH";
constexpr const char* kPowershellFormat = "$env:GOROOT = \"%s\"\n$env:PATH = \"%s%c\" + $env:PATH";
constexpr const char* kFishFormat = "set -gx GOROOT %s\nset -gx PATH \"$GOROOT/bin\" $PATH";
// cmd.exe's lines, for a file that it calls: in quotes after `set` only a
// percent sign is read, and a batch file reads "%%" as one. The linked form
// adds to PATH only when the two entries are not there yet.
// Each line starts with @, so that a file that cmd calls does not echo it.
constexpr const char* kCmdFormat = "@set \"GOROOT=%s\"\n@set \"PATH=%s;%%PATH%%\"";
constexpr const char* kCmdLinkFormat =
    "@set \"GOROOT=%s\"\n"
    "@echo ;%%PATH%%; | find /i \";%s;%s;\" >nul || set \"PATH=%s;%s;%%PATH%%\"";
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
// typographic quote characters. On Windows it is handed back slashes, as its
// users write paths.
std::string QuotePowershell(const std::string& path) {
  const std::string text = platform::ShownPath(path);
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

// A path as cmd.exe takes it: back slashes, each percent sign doubled.
std::string QuoteCmd(const std::string& text) {
  std::string out;
  for (const char c : platform::ShownPathOn(true, text)) out += c == '%' ? std::string("%%") : std::string(1, c);
  return out;
}

constexpr char kListSeparator = platform::PathListSeparator(platform::kIsWindows);

}  // namespace

std::string VersionLines(Dialect dialect, const std::string& version_dir) {
  switch (dialect) {
    case Dialect::kGitBash: {
      const std::string goroot = QuotePosix(helper::JoinPath(helper::ToUnixPath(version_dir), "go"));
      return Sprintf(kPosixFormat, goroot.c_str(), kToolDir);
    }
    case Dialect::kPowershell: {
      const std::string goroot = QuotePowershell(helper::JoinPath(version_dir, "go"));
      const std::string bin = QuotePowershell(helper::JoinPath(version_dir, "go", "bin"));
      return Sprintf(kPowershellFormat, goroot.c_str(), bin.c_str(), kListSeparator);
    }
    case Dialect::kFish: return Sprintf(kFishFormat, QuoteFish(helper::JoinPath(version_dir, "go")).c_str());
    case Dialect::kCmd:
      return Sprintf(kCmdFormat, QuoteCmd(helper::JoinPath(version_dir, "go")).c_str(),
                     QuoteCmd(helper::JoinPath(version_dir, "go", "bin")).c_str());
    case Dialect::kBash:
    case Dialect::kZsh: break;
  }
  const std::string goroot = QuotePosix(helper::JoinPath(version_dir, "go"));
  return Sprintf(kPosixFormat, goroot.c_str(), kToolDir);
}

std::string LinkLines(Dialect dialect, const std::string& root) {
  if (dialect == Dialect::kPowershell) {
    const std::string goroot = QuotePowershell(helper::JoinPath(root, root::kCurrentLinkName, "go"));
    const std::string tools = QuotePowershell(helper::JoinPath(root, root::kCurrentLinkName, "go/bin"));
    const std::string launchers = QuotePowershell(helper::JoinPath(root, root::kBinDirName));
    return Sprintf(kPowershellLinkFormat, goroot.c_str(), tools.c_str(), launchers.c_str(), kListSeparator,
                   tools.c_str(), launchers.c_str(), kListSeparator);
  }
  if (dialect == Dialect::kCmd) {
    const std::string tools = QuoteCmd(helper::JoinPath(root, root::kCurrentLinkName, "go/bin"));
    const std::string launchers = QuoteCmd(helper::JoinPath(root, root::kBinDirName));
    return Sprintf(kCmdLinkFormat, QuoteCmd(helper::JoinPath(root, root::kCurrentLinkName, "go")).c_str(),
                   tools.c_str(), launchers.c_str(), tools.c_str(), launchers.c_str());
  }
  if (dialect == Dialect::kFish) {
    const std::string launchers = QuoteFish(helper::JoinPath(root, root::kBinDirName));
    return Sprintf(kFishLinkFormat, QuoteFish(helper::JoinPath(root, root::kCurrentLinkName, "go")).c_str(),
                   launchers.c_str(), launchers.c_str());
  }
  const std::string base = dialect == Dialect::kGitBash ? helper::ToUnixPath(root) : root;
  const std::string launchers = QuotePosix(helper::JoinPath(base, root::kBinDirName));
  return Sprintf(kPosixLinkFormat, QuotePosix(helper::JoinPath(base, root::kCurrentLinkName, "go")).c_str(),
                 launchers.c_str(), launchers.c_str());
}

}  // namespace kelp::shell
