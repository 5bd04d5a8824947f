/*
 * Builds the manual page as one roff string. ManPage writes the header and the generated sections,
 * then appends a fixed text for the rest. Commands are walked depth first through CommandEntry,
 * which adds each command's flags through FlagEntry. Text from the command table passes through
 * Roff before it is wrapped in font escapes, since escaping afterwards would break the markup.
 */
#include "cmd/kelp/man_page.hpp"

#include <vector>

#include "cmd/kelp/command_table.hpp"
#include "cmd/kelp/help.hpp"

namespace kelp::cmd {
namespace {

using CommandPath = std::vector<const CommandSpec*>;

// Text as roff shows it: back slashes and minus signs escaped, and a line
// that would start with a control character guarded.
std::string Roff(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // One pass over the input, so the back slashes added here are not escaped again: "--link"
    // becomes "\-\-link".
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // roff takes a line that starts with a dot or an apostrophe as a request and would not print it.
  // The prefix \& has no width, so the reader sees the text unchanged.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// One flag as a tagged paragraph, such as "\fB\-s\fR, \fB\-\-silence\fR" on the line after .TP and
// the description below it. ManPage relies on the entry starting with exactly ".TP" and a line
// feed.
std::string FlagEntry(const FlagSpec& flag) {
  std::string names = flag.shorthand.empty() ? "" : "\\fB" + Roff("-" + flag.shorthand) + "\\fR, ";
  names += "\\fB" + Roff("--" + flag.name) + "\\fR";
  // A bool flag takes no value, so it shows no type.
  if (flag.type != FlagType::kBool) names += " \\fI" + TypeName(flag.type) + "\\fR";
  return ".TP\n" + names + "\n" + Roff(FlagDescription(flag)) + "\n";
}

// The entry of the last command in `path`, followed by those of all commands below it. The path
// must not be empty; it starts at the root, so that the usage lines can be made from the whole
// chain.
std::string CommandEntry(const CommandPath& path) {
  const CommandSpec& command = *path.back();
  std::string out;
  // An empty `out` marks the first usage line, which opens the paragraph; later ones only break
  // the line.
  for (const std::string& line : UsageLines(path))
    out += (out.empty() ? ".TP\n" : ".br\n") + ("\\fB" + Roff(line) + "\\fR\n");
  out += Roff(command.short_help) + "\n";
  if (!command.aliases.empty()) {
    std::string aliases;
    for (const std::string& alias : command.aliases) aliases += (aliases.empty() ? "" : ", ") + alias;
    out += ".br\nAliases: " + Roff(aliases) + "\n";
  }
  if (!command.flags.empty()) {
    // .RS and .RE must stay paired: they indent the flags under their command, and without the
    // closing one everything after it would stay shifted. Subcommands come after .RE, level with
    // their parent.
    out += ".RS\n";
    for (const FlagSpec& flag : command.flags) out += FlagEntry(flag);
    out += ".RE\n";
  }
  for (const CommandSpec& child : command.children) {
    // Each child gets its own copy of the path, so siblings never appear in one another's usage
    // lines.
    CommandPath below = path;
    below.push_back(&child);
    out += CommandEntry(below);
  }
  return out;
}

// Already roff, so it is appended without Roff, which would turn its markup into visible text.
// Minus signs meant literally are therefore escaped by hand here.
constexpr const char* kFixedSections = R"roff(.SH ENVIRONMENT
.TP
.B KELP_VERSION
The release index URL, in place of the \fBlistapi\fR setting.
.TP
.B KELP_MIRROR
The download mirror, in place of the \fBmirror\fR setting.
.TP
.B KELP_INSTALL
The installation root, in place of the \fBinstall\fR setting.
.TP
.B SUDO_USER
When kelp runs as root and this is set, the configuration lives in that user's home (from the password database) instead of $HOME.
.TP
.BR HTTP_PROXY ", " HTTPS_PROXY ", " NO_PROXY
Used when the \fBproxy\fR setting is empty, in upper or lower case.
.SH FILES
.TP
.I ~/.kelp/config.toml
The settings: \fBlistapi\fR, \fBmirror\fR, \fBproxy\fR, \fBinstall\fR and \fBuse\fR.
.TP
.I <root>/store.toml
The installed versions; the root is \fI~/.kelp\fR unless \fBinstall\fR or \fBKELP_INSTALL\fR names another.
.TP
.I <root>/store/<release>
The unpacked Go tree of one release, in its \fIgo\fR directory.
.TP
.I <root>/cache/
Downloaded archives, and \fIindex\-<hash>.json\fR, the last release index fetched from each of the last four index URLs, which \fBkelp search \-\-offline\fR reads, with its release names beside it.
.SH EXIT STATUS
0 on success, for help, and when the version asked for is already installed; 127 when the command that
\fBkelp exec\fR runs cannot be found; 1 on every other failure.
.SH EXAMPLES
Install the newest Go 1.22 patch and use it in this shell and in every shell that evaluates the linked lines:
.PP
.RS
.nf
kelp install 1.22 \-\-use
eval "$(kelp profile \-\-link)"
go version
.fi
.RE
.PP
Add that \fBeval\fR line to \fI~/.bashrc\fR or \fI~/.zshrc\fR (fish: \fBkelp profile \-\-link | source\fR in
\fI~/.config/fish/config.fish\fR); afterwards \fBkelp use\fR switches every open shell at once.
.PP
.RS
.nf
kelp search 1.21                 # the stable releases of Go 1.21, newest first
kelp search \-\-unstable rc        # release candidates too
kelp list                        # the installed versions; (*) marks the one in use
kelp use 1.21                    # the newest installed 1.21.x
kelp exec 1.21 go test ./...     # one command with another version
kelp exec \-\-mod go build         # the version that go.mod or go.work asks for
kelp prune \-\-dry\-run             # the older patches that prune would remove
kelp uninstall go1.21.3
kelp doctor                      # what is wrong with the installation or the shell
.fi
.RE
)roff";

}  // namespace

std::string ManPage() {
  const CommandSpec& root = RootCommand();
  const CommandPath root_path = {&root};
  // .nh turns hyphenation off and .ad l aligns text to the left, so commands and paths are not
  // split or stretched.
  std::string out = ".TH KELP 1 \"\" \"kelp\" \"User Commands\"\n.nh\n.ad l\n";
  out += ".SH NAME\nkelp \\- " + Roff(root.short_help) + "\n";
  out += ".SH SYNOPSIS\n";
  for (const std::string& line : UsageLines(root_path)) out += "\\fB" + Roff(line) + "\\fR\n.br\n";
  out += ".SH COMMANDS\n";
  for (const CommandSpec& command : root.children) out += CommandEntry({&root, &command});
  out += ".SH GLOBAL FLAGS\n.TP\n";
  // The heading above has already written .TP, so the entry's own four characters, ".TP" and its
  // line feed, are cut off.
  out += FlagEntry(SilenceFlag()).substr(4);
  out += FlagEntry(HelpFlag("any command"));
  for (const FlagSpec& flag : root.flags) out += FlagEntry(flag);
  return out + kFixedSections;
}

}  // namespace kelp::cmd
