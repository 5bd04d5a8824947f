#pragma once

#include <optional>
#include <string>

#include "cmd/kelp/command_table.hpp"

namespace kelp::cmd {

// The error for a first command word that names no command, with
// suggestions: the commands within two edits of the word or that begin with
// it. Empty when the word is known or there is none. No flag is read first,
// so --silence cannot hide it.
std::optional<std::string> UnknownCommandError(const CommandSpec& root, const Args& args);

// The error for the first word of args that looks like a flag and is none
// of `command`'s (nor --help or --silence), with suggestions: the long
// flags within two edits of it or that begin with it. `path` is the
// command as typed ("kelp install"). Empty when every flag is known; words
// after "--" are not looked at.
std::optional<std::string> UnknownFlagError(const CommandSpec& command, const std::string& path, const Args& args);

// The first argument that is not a flag: the command word.
Args::const_iterator FirstCommandWord(const Args& args);

// Edit distance between two words, ignoring letter case.
size_t EditDistance(const std::string& a, const std::string& b);

}  // namespace kelp::cmd
