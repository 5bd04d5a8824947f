/*
 * Turns a mistyped command word into an error with suggestions. The first argument that is no flag
 * is looked up among the root's commands, and if it is not found each command name is compared
 * with it by edit distance and by prefix.
 */
#include "cmd/kelp/unknown_command.hpp"

#include <algorithm>
#include <vector>

#include "core/helper/ascii.hpp"

namespace kelp::cmd {
namespace {

constexpr size_t kSuggestionDistance = 2;

}  // namespace

size_t EditDistance(const std::string& a_text, const std::string& b_text) {
  const std::string a = helper::AsciiLower(a_text);
  const std::string b = helper::AsciiLower(b_text);
  // One row of the distance table is enough: before round i, row[j] is the distance from the first
  // i-1 letters of a to the first j of b.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // Deletion, insertion, then substitution or match. Swapped letters cost two edits: "ues" to
      // "use" gives 2.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

Args::const_iterator FirstCommandWord(const Args& args) {
  // An empty argument counts as the word.
  return std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.empty() || a[0] != '-'; });
}

std::optional<std::string> UnknownCommandError(const CommandSpec& root, const Args& args) {
  const auto word = FirstCommandWord(args);
  if (word == args.end() || FindCommand(root, *word) != nullptr) return std::nullopt;
  std::string message = "unknown command \"" + *word + "\" for \"" + root.name + "\"";
  std::string suggestions;
  for (const auto& command : root.children) {
    const bool near = EditDistance(*word, command.name) <= kSuggestionDistance;
    // Catches what distance misses: "inst" is 3 edits from "install" but begins it.
    const bool prefix = helper::AsciiLower(command.name).rfind(helper::AsciiLower(*word), 0) == 0;
    if (near || prefix) suggestions += "\t" + command.name + "\n";
  }
  if (!suggestions.empty()) message += "\n\nDid you mean this?\n" + suggestions;
  return message;
}

}  // namespace kelp::cmd
