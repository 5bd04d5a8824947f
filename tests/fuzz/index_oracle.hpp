#pragma once

#include "core/module/net_abi.h"

namespace kelp::fuzz {

// ParseIndex's contract, read by a general JSON parser: what the module's
// reader must agree with.
int OracleParseIndex(const char* json, size_t size, void* context,
                     void (*on_file)(void* context, const kelp_index_file* file), char** error);

}  // namespace kelp::fuzz
