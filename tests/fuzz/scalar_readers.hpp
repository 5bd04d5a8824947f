#pragma once

// The index reader and the release-name scan built byte at a time
// (scalar_readers.cpp, with KELP_SCALAR_BYTES), for the index target to
// hold the vector forms to.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/module/net_abi.h"

namespace kelp::fuzz {

int ScalarParseIndex(const char* json, size_t size, void* context,
                     void (*on_file)(void* context, const kelp_index_file* file), char** error);
std::vector<std::string> ScalarReleaseNamesIn(std::string_view index);

}  // namespace kelp::fuzz
