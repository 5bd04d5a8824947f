// Linked into the kelp executable only: the network module's image in
// read-only data. Commands that never load the module never touch these
// pages, so the kernel never reads them from disk.
#include "core/net/embedded_module.hpp"

#include <iterator>

// KELP_NET_IMAGE names the stripped module file; KELP_NET_PACKAGES the
// table written beside it at build time from the module's needed libraries.
__asm__(
    ".section .rodata.kelp_net_image,\"a\",@progbits\n"
    ".balign 64\n"
    ".globl kelp_net_image_begin\n"
    ".hidden kelp_net_image_begin\n"
    "kelp_net_image_begin:\n"
    ".incbin \"" KELP_NET_IMAGE
    "\"\n"
    ".globl kelp_net_image_end\n"
    ".hidden kelp_net_image_end\n"
    "kelp_net_image_end:\n"
    ".previous\n");

extern "C" const uint8_t kelp_net_image_begin[];
extern "C" const uint8_t kelp_net_image_end[];

namespace kelp::net {

namespace {

constexpr LibraryPackage kPackages[] = {
#include KELP_NET_PACKAGES
};

}  // namespace

EmbeddedModule EmbeddedNetModule() {
  return {{kelp_net_image_begin, kelp_net_image_end}, {std::begin(kPackages), std::end(kPackages)}};
}

}  // namespace kelp::net
