#include "core/net/embedded_module.hpp"

namespace kelp::net {

// Weak, so that the definition linked into the kelp executable replaces it.
__attribute__((weak)) EmbeddedModule EmbeddedNetModule() { return {}; }

}  // namespace kelp::net
