#pragma once

#include <cstddef>
#include <string_view>

namespace kelp::helper {

// Length of the well-formed UTF-8 sequence at the start of text, or 0; TOML
// documents are UTF-8, and the general reader refuses anything else.
size_t Utf8Sequence(std::string_view text);

// True when all of text is well-formed UTF-8.
bool IsUtf8(std::string_view text);

}  // namespace kelp::helper
