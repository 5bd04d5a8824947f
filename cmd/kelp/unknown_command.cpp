/*
 * Turns a mistyped command word or flag into an error message with suggestions, and gives nothing
 * when the words are known. Both checks work on the raw arguments and the command table, and rate
 * candidates much the same way: a small edit distance or a shared beginning, letter case ignored.
 * Only the first unknown word is reported. The functions keep no state and need no order of calls.
 */
#include "cmd/kelp/unknown_command.hpp"

#include <algorithm>
#include <vector>

#include "core/helper/ascii.hpp"

namespace kelp::cmd {
namespace {

// Two lets a swap of neighbouring letters through, which counts as two replacements: "isntall" is
// 2 away from "install".
constexpr size_t kSuggestionDistance = 2;

}  // namespace

size_t EditDistance(const std::string& a_text, const std::string& b_text) {
  const std::string a = helper::AsciiLower(a_text);
  const std::string b = helper::AsciiLower(b_text);
  // One row of the distance table is kept: before pass i, row[j] is the cost of turning the first
  // i - 1 letters of a into the first j of b. `diagonal` saves the value that the previous step
  // overwrote. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the distance is 1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

Args::const_iterator FirstCommandWord(const Args& args) {
  // An empty argument is taken as a word, while "-" alone is passed over, unlike in LooksLikeFlag.
  return std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.empty() || a[0] != '-'; });
}

std::optional<std::string> UnknownCommandError(const CommandSpec& root, const Args& args) {
  const auto word = FirstCommandWord(args);
  if (word == args.end() || FindCommand(root, *word) != nullptr) return std::nullopt;
  std::string message = "unknown command \"" + *word + "\" for \"" + root.name + "\"";
  std::string suggestions;
  for (const auto& command : root.children) {
    const bool near = EditDistance(*word, command.name) <= kSuggestionDistance;
    const bool prefix = helper::AsciiLower(command.name).rfind(helper::AsciiLower(*word), 0) == 0;
    if (near || prefix) suggestions += "\t" + command.name + "\n";
  }
  if (!suggestions.empty()) message += "\n\nDid you mean this?\n" + suggestions;
  return message;
}

namespace {

// The flags every command knows besides its own.
std::vector<FlagSpec> KnownFlags(const CommandSpec& command) {
  std::vector<FlagSpec> flags = command.flags;
  flags.push_back(SilenceFlag());
  flags.push_back({"h", "help", FlagType::kBool, "", ""});
  return flags;
}

bool IsKnownFlag(const std::vector<FlagSpec>& flags, const std::string& word) {
  if (word.rfind("--", 0) == 0) {
    // Without '=' the count is npos - 2, still past the end, so substr takes the whole rest;
    // "--mod=x" gives "mod".
    const std::string name = word.substr(2, word.find('=') - 2);
    return std::any_of(flags.begin(), flags.end(), [&](const FlagSpec& flag) { return flag.name == name; });
  }
  // A cluster of short flags (-sc) or one with its value attached (-n5):
  // every letter up to one that takes a value must be known.
  for (size_t i = 1; i < word.size(); ++i) {
    const auto flag = std::find_if(flags.begin(), flags.end(),
                                   [&](const FlagSpec& f) { return f.shorthand == std::string(1, word[i]); });
    if (flag == flags.end()) return false;
    if (flag->type != FlagType::kBool) return true;
  }
  return true;
}

// A word the parser reads as a flag: "-x", "--name"; "-" alone and
// negative numbers are values.
bool LooksLikeFlag(const std::string& word) {
  return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

}  // namespace

std::optional<std::string> UnknownFlagError(const CommandSpec& command, const std::string& path, const Args& args) {
  const std::vector<FlagSpec> flags = KnownFlags(command);
  for (const std::string& word : args) {
    if (word == "--") break;
    if (!LooksLikeFlag(word) || IsKnownFlag(flags, word)) continue;
    const std::string typed = word.substr(0, word.find('='));
    std::string message = "unknown flag \"" + typed + "\" for \"" + path + "\"";
    std::string suggestions;
    const std::string name = typed.substr(typed.find_first_not_of('-'));
    for (const FlagSpec& flag : flags) {
      const bool near = EditDistance(name, flag.name) <= kSuggestionDistance;
      // A single letter gets no prefix match, or -s would suggest each long flag that begins with
      // s.
      const bool prefix = name.size() > 1 && helper::AsciiLower(flag.name).rfind(helper::AsciiLower(name), 0) == 0;
      if (near || prefix) suggestions += "\t--" + flag.name + "\n";
    }
    if (!suggestions.empty()) message += "\n\nDid you mean this?\n" + suggestions;
    return message;
  }
  return std::nullopt;
}

}  // namespace kelp::cmd
