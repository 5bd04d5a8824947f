#pragma once

#include <string>
#include <vector>

#include "cmd/kelp/commands.hpp"

namespace kelp::cmd {

// One `key=value` argument of `config -w`.
struct Pair {
  std::string Key;
  std::string Value;
};

// Splits at the first "="; either side may be empty. An argument without "="
// is the "error" "invalid key=value pair: %s".
errorx::Result<Pair> ParsePair(const std::string& argument);

// Parses every argument in order; the first failure is returned.
errorx::Result<std::vector<Pair>> ParsePairList(const Args& arguments);

}  // namespace kelp::cmd
