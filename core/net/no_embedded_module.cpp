#include "core/net/embedded_module.hpp"

namespace kelp::net {

// Weak, so that the definition linked into the kelp executable replaces it.
// KELP_NET_MODULE_FILE is the module file of this build.
__attribute__((weak)) EmbeddedModule EmbeddedNetModule() { return {{}, {}, KELP_NET_MODULE_FILE}; }

}  // namespace kelp::net
