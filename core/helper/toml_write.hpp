#pragma once

#include <string>

namespace kelp::helper {

// A TOML string value: a literal string ('text') unless the text holds a
// single quote, CR, LF or another control byte but tab; then a basic string
// with escapes. Bytes from 0x80 up are copied unchanged.
std::string TomlString(const std::string& text);

// A TOML key: bare when it holds only ASCII letters, digits, '-' and '_',
// otherwise quoted by the rules of TomlString ('' for the empty key).
std::string TomlKey(const std::string& key);

}  // namespace kelp::helper
