#pragma once

#include <optional>
#include <string>

#include "core/version/store.hpp"

namespace kelp::version {

// Reads store.toml quickly when it holds exactly what our own writer lays
// out (literal strings, bare or single-quoted keys, keys in byte order);
// nullopt for any other text, which the general TOML reader then takes.
// `profile` reads the store at every shell start, and the general reader
// spends most of that start on it.
std::optional<Store> ReadOwnLayout(const std::string& text);

}  // namespace kelp::version
