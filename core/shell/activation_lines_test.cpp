/*
 * Compares the generated activation lines with their full expected text, and checks the shell word
 * picked by default. Nothing is run in a shell, so a change of spacing or quoting in the output
 * fails here even where a shell would read it the same. VersionLines is checked for path joining
 * and escaping, LinkLines for the guard that keeps PATH from growing on repeated evaluation.
 */
#include "core/shell/activation_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shell/dialect.hpp"

namespace kelp::shell {
namespace {

// $SHELL picks the dialect where it names one; Windows keeps gitbash.
TEST(DialectTest, DefaultShellWord) {
  // The base name decides: "/usr/bin/fish/" has an empty one after its last slash and so falls
  // back, while a bare "fish" counts whole.
  const struct {
    std::string login_shell;
    bool windows;
    std::string want;
  } cases[] = {
      {"/bin/bash", false, "bash"},
      {"/usr/bin/zsh", false, "zsh"},
      {"/usr/local/bin/fish", false, "fish"},
      {"/usr/bin/pwsh", false, "pwsh"},
      {"fish", false, "fish"},
      {"/bin/dash", false, "gitbash"},
      {"/bin/tcsh", false, "gitbash"},
      {"", false, "gitbash"},
      {"/usr/bin/fish/", false, "gitbash"},
      {"/usr/bin/fish", true, "gitbash"},
      {"/opt/gitbash", false, "gitbash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login_shell + (c.windows ? " on Windows" : ""));
    EXPECT_EQ(DefaultShellWord(c.login_shell, c.windows), c.want);
  }
  EXPECT_TRUE(ShellFlagHelp(true).ends_with(" or fish (default \"gitbash\")")) << "no $SHELL on Windows";
}

// cmd.exe reads a percent sign in quotes, and a batch file "%%" as one; the
// rest of a path, & ^ ! ( ) and spaces included, stays as it is inside the
// quotes of `set "NAME=value"`.
TEST(CmdLines, BackSlashesAndPercentSigns) {
  // The path's own "100%" becomes "100%%", but %PATH% keeps single signs because cmd.exe has to
  // expand it.
  EXPECT_EQ(VersionLines(Dialect::kCmd, "C:/Users/me & 100% (x)/.kelp/store/go1.22.3"),
            "@set \"GOROOT=C:\\Users\\me & 100%% (x)\\.kelp\\store\\go1.22.3\\go\"\n"
            "@set \"PATH=C:\\Users\\me & 100%% (x)\\.kelp\\store\\go1.22.3\\go\\bin;%PATH%\"");
  // PATH is wrapped in semicolons so that the pair of directories is also found at its start or
  // end; `||` runs the set only when find matches nothing.
  EXPECT_EQ(LinkLines(Dialect::kCmd, "C:/k!"),
            "@set \"GOROOT=C:\\k!\\current\\go\"\n"
            "@echo ;%PATH%; | find /i \";C:\\k!\\current\\go\\bin;C:\\k!\\bin;\" >nul || "
            "set \"PATH=C:\\k!\\current\\go\\bin;C:\\k!\\bin;%PATH%\"");
}

// Joining adds no slash after an empty path, which gives "go" and not "/go", nor a second one
// after a trailing slash.
TEST(VersionLines, OfAnEmptyPath) {
  EXPECT_EQ(VersionLines(Dialect::kGitBash, ""), "export GOROOT=\"go\"\nexport PATH=\"$GOROOT/bin\":$PATH");
  EXPECT_EQ(VersionLines(Dialect::kPowershell, ""), "$env:GOROOT = \"go\"\n$env:PATH = \"go/bin:\" + $env:PATH");
  EXPECT_EQ(VersionLines(Dialect::kBash, "/opt/kelp/store/go1.22.3/"),
            "export GOROOT=\"/opt/kelp/store/go1.22.3/go\"\nexport PATH=\"$GOROOT/bin\":$PATH");
}

// A back slash is escaped only where the shell would read an escape, so a
// Windows path prints as it is; PowerShell's typographic quotes end a string
// like ", and fish's single quotes know only \\ and \'.
TEST(VersionLines, EscapeOnlyWhatTheShellReads) {
  struct Case {
    std::string path;
    std::string bash_goroot;
    std::string powershell_goroot;
    std::string fish_goroot;
  };
  // In the second path, the two back slashes before e become three for bash and fish: the first is
  // escaped because another follows, the last stands before a plain letter and stays. PowerShell
  // leaves both alone, since its escape is the backtick. In the third, the typographic single
  // quote gets no backtick, as it cannot end a double-quoted string.
  const std::vector<Case> cases = {
      {"C:\\Users\\me\\.kelp\\store\\go1.22.3", "C:\\Users\\me\\.kelp\\store\\go1.22.3/go",
       "C:\\Users\\me\\.kelp\\store\\go1.22.3/go", "'C:\\Users\\me\\.kelp\\store\\go1.22.3/go'"},
      {"/a\\$b\\\"c\\`d\\\\e", "/a\\\\\\$b\\\\\\\"c\\\\\\`d\\\\\\e/go", "/a\\`$b\\`\"c\\``d\\\\e/go",
       "'/a\\$b\\\"c\\`d\\\\\\e/go'"},
      {"/it's/\xE2\x80\x9Cq\xE2\x80\x9D/\xE2\x80\x98s\xE2\x80\x9E",
       "/it's/\xE2\x80\x9Cq\xE2\x80\x9D/\xE2\x80\x98s\xE2\x80\x9E/go",
       "/it's/`\xE2\x80\x9Cq`\xE2\x80\x9D/`\xE2\x80\x98s`\xE2\x80\x9E/go",
       "'/it\\'s/\xE2\x80\x9Cq\xE2\x80\x9D/\xE2\x80\x98s\xE2\x80\x9E/go'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(VersionLines(Dialect::kBash, c.path),
              "export GOROOT=\"" + c.bash_goroot + "\"\nexport PATH=\"$GOROOT/bin\":$PATH");
    const std::string powershell = VersionLines(Dialect::kPowershell, c.path);
    // Only the GOROOT line is compared for PowerShell.
    EXPECT_EQ(powershell.substr(0, powershell.find('\n')), "$env:GOROOT = \"" + c.powershell_goroot + "\"");
    EXPECT_EQ(VersionLines(Dialect::kFish, c.path),
              "set -gx GOROOT " + c.fish_goroot + "\nset -gx PATH \"$GOROOT/bin\" $PATH");
  }
}

TEST(LinkLines, NameTheLinkAndTheLaunchers) {
  // From PATH=/usr/bin the first run gives /r/current/go/bin:/r/bin:/usr/bin; the second finds the
  // pair between colons and changes nothing. ${PATH:+:$PATH} adds no colon for an empty PATH,
  // where an empty entry would mean the current directory.
  const std::string posix =
      "export GOROOT=\"/r/current/go\"\n"
      "case \":$PATH:\" in *\":$GOROOT/bin:/r/bin:\"*) ;; *) export PATH=\"$GOROOT/bin:/r/bin${PATH:+:$PATH}\" ;; esac";
  EXPECT_EQ(LinkLines(Dialect::kBash, "/r"), posix);
  EXPECT_EQ(LinkLines(Dialect::kGitBash, "/r"), posix);
  EXPECT_EQ(LinkLines(Dialect::kZsh, "/r"), posix);
  // PowerShell and fish have no such test: they drop both directories wherever they stand in PATH,
  // then put them in front again.
  EXPECT_EQ(LinkLines(Dialect::kPowershell, "/r"),
            "$env:GOROOT = \"/r/current/go\"\n"
            "$env:PATH = (@(\"/r/current/go/bin\", \"/r/bin\") + @(($env:PATH -split ':') | Where-Object { $_ -and "
            "$_ -ne \"/r/current/go/bin\" -and $_ -ne \"/r/bin\" })) -join ':'");
  EXPECT_EQ(LinkLines(Dialect::kFish, "/r"),
            "set -gx GOROOT '/r/current/go'\n"
            "set -gx PATH \"$GOROOT/bin\" '/r/bin' (for p in $PATH; contains -- $p \"$GOROOT/bin\" '/r/bin'; or printf "
            "'%s\\n' $p; end)");
}

}  // namespace
}  // namespace kelp::shell
