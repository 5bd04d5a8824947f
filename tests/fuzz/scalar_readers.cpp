/*
 * Forwards to the ordinary index reader and release-name scan, and refuses to compile unless
 * KELP_VECTOR_BYTES is zero, so that neither wrapper can quietly stand in for the vector form.
 */
#include "tests/fuzz/scalar_readers.hpp"

#include "core/module/module_parts.hpp"
#include "core/version/release_names.hpp"

static_assert(!KELP_VECTOR_BYTES, "scalar_readers.cpp is built with KELP_SCALAR_BYTES");

namespace kelp::fuzz {

int ScalarParseIndex(const char* json, size_t size, void* context,
                     void (*on_file)(void* context, const kelp_index_file* file), char** error) {
  return net_module::ParseIndex(json, size, context, on_file, error);
}

std::vector<std::string> ScalarReleaseNamesIn(std::string_view index) { return version::ReleaseNamesIn(index); }

}  // namespace kelp::fuzz
