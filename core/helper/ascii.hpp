#pragma once

#include <string>
#include <string_view>

namespace kelp::helper {

// `text` with A to Z made a to z and every other byte kept: the folding that
// URL schemes and hosts, drive letters, settings keys and command names
// want, whatever the process's locale says.
inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace kelp::helper
