/*
 * Works out which words could stand at the cursor of a kelp command line and prints them for a
 * shell's completion script. RunComplete strips its own options and hands the rest to Complete,
 * which has Read walk the words before the cursor through the command table. The resulting Reading
 * decides the source: a flag's values, flag names, child commands or positional arguments. The
 * helpers build full candidate lists, and Complete narrows them to the typed prefix as its last
 * step.
 */
#include "cmd/kelp/complete.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "cmd/kelp/command_table.hpp"
#include "cmd/kelp/help.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/shell/dialect.hpp"
#include "core/version/index_cache.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {
namespace {

// rfind from position 0 can match only at the very start, so the rest of the text is not searched.
// An empty prefix matches everything.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The help and silence flags are not in command.flags, so they are appended to a copy here; both
// lookup and listing go through this function to see the same set.
std::vector<FlagSpec> FlagsOf(const CommandSpec& command) {
  std::vector<FlagSpec> all = command.flags;
  all.push_back(HelpFlag(command.name));
  all.push_back(SilenceFlag());
  return all;
}

// The flag that `word` names ("-n", "--lines", "--lines=5"), if any.
std::optional<FlagSpec> FindFlag(const CommandSpec& command, const std::string& word) {
  // Without "=" find gives npos and the whole word is kept; "--lines=5" becomes "--lines".
  const std::string name = word.substr(0, word.find('='));
  for (const FlagSpec& flag : FlagsOf(command))
    if (name == "--" + flag.name || (!flag.shorthand.empty() && name == "-" + flag.shorthand)) return flag;
  return std::nullopt;
}

std::vector<Candidate> CommandWords(const CommandSpec& command) {
  std::vector<Candidate> out;
  for (const CommandSpec& child : command.children) {
    out.push_back({child.name, child.short_help});
    for (const std::string& alias : child.aliases) out.push_back({alias, child.short_help});
  }
  return out;
}

std::vector<Candidate> FlagWords(const CommandSpec& command) {
  std::vector<Candidate> out;
  for (const FlagSpec& flag : FlagsOf(command)) {
    if (!flag.shorthand.empty()) out.push_back({"-" + flag.shorthand, flag.help});
    out.push_back({"--" + flag.name, flag.help});
  }
  return out;
}

std::vector<Candidate> InstalledWords() {
  // An unreadable list of versions yields no candidates rather than an error in the middle of the
  // user's typing.
  auto versions = layout::GetLocalVersions(false);
  if (!versions.ok()) return {};
  std::vector<Candidate> out;
  for (const version::Version& v : *versions) out.push_back({v.Version, v.Using ? "in use" : "installed"});
  return out;
}

std::vector<Candidate> ReleaseWords() {
  std::vector<Candidate> out;
  for (std::string& name : version::CachedReleaseNames()) out.push_back({std::move(name), "release"});
  return out;
}

// Release names as the user writes them: without "go" once the word being
// typed starts without it.
std::vector<Candidate> VersionWords(std::vector<Candidate> names, const std::string& current) {
  // For "1.2" the name "go1.22.3" becomes "1.22.3"; otherwise the later prefix filter would drop
  // it. An empty word keeps the full names.
  if (!current.empty() && current[0] != 'g')
    for (Candidate& name : names) name.word = name.word.substr(2);
  return names;
}

std::vector<Candidate> DialectWords() {
  std::vector<Candidate> out;
  for (const shell::DialectName& name : shell::DialectNames()) out.push_back({name.word, name.description});
  return out;
}

std::vector<Candidate> WordsFor(Completes kind, const std::string& current) {
  switch (kind) {
    case Completes::kInstalled: return VersionWords(InstalledWords(), current);
    case Completes::kReleases: return VersionWords(ReleaseWords(), current);
    case Completes::kCommands: return CommandWords(RootCommand());
    case Completes::kDialects: return DialectWords();
    case Completes::kNothing: break;
  }
  return {};
}

// The words after "kelp" before the current one, read as the parser would:
// the command path, the positional count, and a flag still waiting for its
// value. bash splits "--shell=b" into "--shell", "=", "b".
struct Reading {
  // Starts with the root and only grows, so back() is valid at any time.
  std::vector<const CommandSpec*> path = {&RootCommand()};
  Args positionals;
  std::optional<FlagSpec> awaiting;
};

Reading Read(const Args& before) {
  Reading reading;
  bool flags_done = false;
  for (const std::string& word : before) {
    const CommandSpec& command = *reading.path.back();
    if (reading.awaiting) {
      // "=" leaves the flag waiting: in "--shell", "=", "b" it is "b" that ends the wait. If the
      // words stop before a value, awaiting stays set for Complete.
      if (word != "=") reading.awaiting.reset();
      continue;
    }
    if (!flags_done && word == "--") {
      flags_done = true;
    } else if (!flags_done && StartsWith(word, "-")) {
      const auto flag = FindFlag(command, word);
      // A switch takes no value and "--lines=5" already carries its own, so neither makes the next
      // word a value.
      if (flag && flag->type != FlagType::kBool && word.find('=') == std::string::npos) reading.awaiting = flag;
    } else if (const CommandSpec* child = FindCommand(command, word);
               child != nullptr && reading.positionals.empty() && !command.children.empty()) {
      // Descent ends at the first positional; a later word that happens to equal a child's name is
      // counted as a positional.
      reading.path.push_back(child);
    } else {
      reading.positionals.push_back(word);
    }
  }
  return reading;
}

std::vector<Candidate> KeepPrefix(std::vector<Candidate> candidates, const std::string& prefix) {
  std::erase_if(candidates, [&](const Candidate& c) { return !StartsWith(c.word, prefix); });
  return candidates;
}

std::vector<Candidate> WithPrefix(std::vector<Candidate> candidates, const std::string& prefix) {
  for (Candidate& c : candidates) c.word = prefix + c.word;
  return candidates;
}

// The candidates that are not among `given`, in either spelling of a
// release: "1.22.3" names go1.22.3 too.
std::vector<Candidate> Without(std::vector<Candidate> candidates, const Args& given) {
  std::erase_if(candidates, [&](const Candidate& c) {
    return std::any_of(given.begin(), given.end(), [&](const std::string& word) {
      // Both directions are needed because VersionWords may have cut "go" from the candidates: a
      // given "go1.22.3" must also remove "1.22.3".
      return word == c.word || "go" + word == c.word || word == "go" + c.word;
    });
  });
  return candidates;
}

}  // namespace

std::vector<Candidate> Complete(const Args& words) {
  if (words.empty()) return {};
  const std::string& current = words.back();
  Args before(words.begin(), words.end() - 1);
  // bash gives "--shell=" as "--shell", "=" with the cursor on "=": the
  // same as after "--shell " with nothing typed yet.
  if (current == "=" && !before.empty() && StartsWith(before.back(), "-")) {
    // The empty word now stands under the cursor, so the nested call cannot take this branch
    // again.
    before.push_back("");
    return Complete(before);
  }
  const Reading reading = Read(before);
  const CommandSpec& command = *reading.path.back();
  // Comes before the test for "-", since a word in a value's place is a value even when it begins
  // with a dash.
  if (reading.awaiting) return KeepPrefix(WordsFor(reading.awaiting->values, current), current);
  if (StartsWith(current, "-")) {
    if (const size_t equals = current.find('='); equals != std::string::npos) {
      const auto flag = FindFlag(command, current);
      if (!flag) return {};
      const std::string name = current.substr(0, equals + 1);
      // The candidates must repeat "--shell=" because the filter compares them with the whole
      // current word, such as "--shell=b".
      return KeepPrefix(WithPrefix(WordsFor(flag->values, ""), name), current);
    }
    return KeepPrefix(FlagWords(command), current);
  }
  if (!command.children.empty() && reading.positionals.empty()) return KeepPrefix(CommandWords(command), current);
  if (reading.positionals.empty()) return KeepPrefix(WordsFor(command.argument.values, current), current);
  // One positional is already there, so a further one is offered only where the argument repeats.
  if (!command.argument.repeats) return {};
  return KeepPrefix(Without(WordsFor(command.argument.values, current), reading.positionals), current);
}

int RunComplete(const Args& args) {
  bool descriptions = true;
  auto word = args.begin();
  for (; word != args.end() && *word != "--"; ++word)
    if (*word == "--no-descriptions") descriptions = false;
  // Steps over the separator only if there was one; without it Complete gets no words and nothing
  // is printed. A second "--" belongs to the command line being completed.
  if (word != args.end()) ++word;
  for (const Candidate& c : Complete(Args(word, args.end()))) {
    if (descriptions && !c.description.empty())
      std::printf("%s\t%s\n", c.word.c_str(), c.description.c_str());
    else
      std::printf("%s\n", c.word.c_str());
  }
  return 0;
}

}  // namespace kelp::cmd
