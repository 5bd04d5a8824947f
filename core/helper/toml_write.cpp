/*
 * Turns text and keys into TOML source. TomlKey leaves simple keys bare and passes others to
 * TomlString, which prefers a literal string and falls back to BasicString for bytes that a
 * literal cannot hold.
 */
#include "core/helper/toml_write.hpp"

#include <cstdio>

namespace kelp::helper {
namespace {

// Backslash and double quote are absent because a literal string takes them as they are: C:\go
// becomes 'C:\go'.
bool NeedsBasic(unsigned char c) { return c == '\'' || c == '\r' || c == '\n' || (c < 0x20 && c != '\t') || c == 0x7f; }

std::string BasicString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u00%02X", c);
          out += escape;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::string TomlString(const std::string& text) {
  for (const char ch : text)
    if (NeedsBasic(static_cast<unsigned char>(ch))) return BasicString(text);
  return "'" + text + "'";
}

std::string TomlKey(const std::string& key) {
  if (key.empty()) return "''";
  for (const char ch : key) {
    const bool bare =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
    // A dot is not bare: go1.22 without quotes would read as two nested keys.
    if (!bare) return TomlString(key);
  }
  return key;
}

}  // namespace kelp::helper
