#include "core/module/module_parts.hpp"

namespace kelp::net_module {

// The system's BCrypt offers no Ed25519, so this build cannot check a
// checksum database's signature; the caller says so instead of installing.
int Ed25519Verify(const unsigned char*, const void*, size_t, const unsigned char*) { return 2; }

}  // namespace kelp::net_module
