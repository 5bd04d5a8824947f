#pragma once

#include <string>
#include <string_view>

namespace kelp::helper {

// `text` as a JSON string between double quotes: the quote, the back slash
// and every control byte escaped, all other bytes copied unchanged. The light
// commands write JSON with this alone, without the network module's reader.
std::string JsonString(std::string_view text);

}  // namespace kelp::helper
