/*
 * Gathers the module's functions into one constant table and hands out its address through a
 * single C entry point.
 */
#include "core/module/module_parts.hpp"

namespace {

// Filled by position: the order must follow the fields of kelp_net_api.
const kelp_net_api kApi = {
    KELP_NET_ABI_VERSION,
    kelp::net_module::HttpGet,
    kelp::net_module::JoinUrl,
    kelp::net_module::CheckUrl,
    kelp::net_module::Sha256New,
    kelp::net_module::Sha256Update,
    kelp::net_module::Sha256Finish,
    kelp::net_module::ExtractArchive,
    kelp::net_module::ExtractGrowing,
    kelp::net_module::ModuleZipHash,
    kelp::net_module::Ed25519Verify,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const kelp_net_api* kelp_net_load() { return &kApi; }
