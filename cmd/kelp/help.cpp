/*
 * Renders help text from the command table. A command is given as the path of specs from the root
 * down to it, and the path must not be empty because its last element is read unconditionally.
 * RenderHelp joins the sections: each is built without a trailing line feed, and the blank line
 * between two sections is added in front of the later one. UsageLines and FlagDescription hold the
 * wording that is also needed outside the full help text.
 */
#include "cmd/kelp/help.hpp"

#include <algorithm>

namespace kelp::cmd {
namespace {

// Short names still get 11 columns, so with the indent of two and one space after the name, help
// texts start after 14 characters or more.
constexpr size_t kMinNamePadding = 11;

std::string CommandPath(const std::vector<const CommandSpec*>& path) {
  std::string out;
  for (const CommandSpec* command : path) out += (out.empty() ? "" : " ") + command->name;
  return out;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Text that is already wide enough comes back unchanged; without that test the unsigned
// subtraction would wrap to a huge count.
std::string RightPad(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Flag lines with the help texts aligned three spaces after the longest
// flag column.
std::string FlagUsages(std::vector<FlagSpec> flags) {
  // The flags are taken by value, so sorting them leaves the caller's order alone.
  std::sort(flags.begin(), flags.end(), [](const FlagSpec& a, const FlagSpec& b) { return a.name < b.name; });
  std::vector<std::pair<std::string, std::string>> lines;
  size_t width = 0;
  for (const auto& flag : flags) {
    // Six spaces stand in for "  -h, ", so the long names line up whether or not a flag has a
    // one-letter shorthand.
    std::string left = flag.shorthand.empty() ? "      --" + flag.name : "  -" + flag.shorthand + ", --" + flag.name;
    if (flag.type != FlagType::kBool) left += " " + TypeName(flag.type);
    std::string right = FlagDescription(flag);
    width = std::max(width, left.size());
    lines.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  // Padding needs a second pass, since the widest left column is known only after every flag has
  // been seen.
  for (const auto& [left, right] : lines) out += RightPad(left, width) + "   " + right + "\n";
  return out;
}

// " <version>...", " [pattern]", or nothing for arguments without a name.
std::string ArgumentUsage(const ArgumentSpec& argument) {
  if (argument.name.empty()) return "";
  const std::string more = argument.repeats ? "..." : "";
  // The dots of a repeated argument go outside the angle brackets but inside the square ones: "
  // <version>..." against " [pattern...]".
  return argument.required ? " <" + argument.name + ">" + more : " [" + argument.name + more + "]";
}

std::string UsageSection(const std::vector<const CommandSpec*>& path) {
  std::string out = "Usage:";
  for (const std::string& line : UsageLines(path)) out += "\n  " + line;
  return out;
}

std::string CommandsSection(const CommandSpec& command) {
  size_t padding = kMinNamePadding;
  for (const auto& child : command.children) padding = std::max(padding, child.name.size());
  std::string out = "Available Commands:";
  for (const auto& child : command.children) out += "\n  " + RightPad(child.name, padding) + " " + child.short_help;
  return out;
}

}  // namespace

FlagSpec HelpFlag(const std::string& command_name) {
  return {"h", "help", FlagType::kBool, "", "help for " + command_name};
}

std::string FlagDescription(const FlagSpec& flag) {
  if (flag.default_text.empty()) return flag.help;
  return flag.help + (flag.type == FlagType::kText ? " (default \"" + flag.default_text + "\")"
                                                   : " (default " + flag.default_text + ")");
}

std::vector<std::string> UsageLines(const std::vector<const CommandSpec*>& path) {
  const CommandSpec& command = *path.back();
  const std::string command_path = CommandPath(path);
  std::vector<std::string> lines;
  // The root runs no action, yet takes flags on its own (`kelp -h`).
  const bool takes_flags = command.start || command.name == "help" || path.size() == 1;
  // A command that both runs and has children gets this line and the next one; a mere group of
  // subcommands gets only the "[command]" line.
  if (takes_flags) lines.push_back(command_path + ArgumentUsage(command.argument) + command.use_suffix + " [flags]");
  if (!command.children.empty()) lines.push_back(command_path + " [command]");
  return lines;
}

std::string RenderHelp(const std::vector<const CommandSpec*>& path) {
  const CommandSpec& command = *path.back();
  const bool is_root = path.size() == 1;
  std::string out = TrimRight(command.long_help.empty() ? command.short_help : command.long_help) + "\n\n";
  out += UsageSection(path);
  if (!command.aliases.empty()) {
    out += "\n\nAliases:\n  " + command.name;
    for (const auto& alias : command.aliases) out += ", " + alias;
  }
  if (!command.children.empty()) out += "\n\n" + CommandsSection(command);

  // This is a copy, so adding the help and silence flags does not change the command table.
  std::vector<FlagSpec> local = command.flags;
  local.push_back(HelpFlag(command.name));
  // The silence flag is listed once: among the root's own flags here, or under Global Flags for
  // other commands.
  if (is_root) local.push_back(SilenceFlag());
  out += "\n\nFlags:\n" + TrimRight(FlagUsages(local));
  if (!is_root) out += "\n\nGlobal Flags:\n" + TrimRight(FlagUsages({SilenceFlag()}));
  if (!command.children.empty())
    out += "\n\nUse \"" + CommandPath(path) + " [command] --help\" for more information about a command.";
  return out + "\n";
}

}  // namespace kelp::cmd
