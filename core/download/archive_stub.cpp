/*
 * Answers each extraction request with an error text and 1.
 */
#include "core/net/module_parts.hpp"

namespace kelp::net_module {

int ExtractArchive(int, const char*, const char*, char** error) {
  *error = Duplicate("extract: not built yet");
  return 1;
}

}  // namespace kelp::net_module
