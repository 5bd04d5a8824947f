#pragma once

#include <string>
#include <vector>

#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

struct Candidate {
  std::string word;
  std::string description;  // may be empty
};

// What may stand in the place of the last of `words` (the words after
// "kelp", the last one being the word under the cursor, possibly empty),
// already cut to those that begin with it. Installed names come from
// store.toml and release names from the cached index; nothing is fetched.
std::vector<Candidate> Complete(const Args& words);

// `kelp __complete [--no-descriptions] -- words...`: one candidate a line,
// "word<TAB>description" unless descriptions are off. Always exit status 0.
int RunComplete(const Args& args);

}  // namespace kelp::cmd
