/*
 * Publishes the module's functions as one constant table, reached through a single exported C
 * symbol; the table is static, so callers never free it.
 */
#include <cstdlib>
#include <cstring>

#include "core/net/module_parts.hpp"

namespace kelp::net_module {

// Uses malloc because the receiver releases the copy with free.
char* Duplicate(const char* text) {
  const size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

}  // namespace kelp::net_module

namespace {

// Filled by position, so the order must follow the struct's declaration.
const kelp_net_api kApi = {
    KELP_NET_ABI_VERSION,           kelp::net_module::HttpGet,      kelp::net_module::ParseIndex,
    kelp::net_module::JoinUrl,      kelp::net_module::CheckUrl,     kelp::net_module::Sha256New,
    kelp::net_module::Sha256Update, kelp::net_module::Sha256Finish, kelp::net_module::ExtractArchive,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const kelp_net_api* kelp_net_load() { return &kApi; }
