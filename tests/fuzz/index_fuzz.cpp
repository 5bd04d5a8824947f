// Any bytes either fail to read as a release index, with a message, or read
// into files whose every text is present and NUL-terminated. A version that
// passes as a release name, as the catalogue keeps it, is one safe path
// element and PATH entry.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/helper/release_name.hpp"
#include "core/net/module_parts.hpp"

namespace {

int context_marker;

void Check(bool holds) {
  if (!holds) std::abort();
}

// strlen makes AddressSanitizer see a text that is not terminated in memory.
void CheckText(const char* text) { Check(text != nullptr && std::strlen(text) < (size_t{1} << 30)); }

void CheckName(const char* version) {
  if (!kelp::IsReleaseName(version)) return;
  const std::string_view name(version);
  Check(name.size() <= 64 && name[0] != '.');
  Check(name.find_first_of("/\\:; \t\n\"'$`*?") == std::string_view::npos);
}

void OnFile(void* context, const kelp_index_file* file) {
  Check(context == &context_marker && file != nullptr);
  for (const char* text :
       {file->release, file->filename, file->os, file->arch, file->version, file->sha256, file->kind})
    CheckText(text);
  CheckName(file->version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the padding the reader may read, zero as the download leaves it:
  // a reader that looks further is caught.
  std::vector<char> json(size + KELP_NET_JSON_PADDING, '\0');
  if (size > 0) std::memcpy(json.data(), data, size);
  char* error = nullptr;
  const int failed = kelp::net_module::ParseIndex(json.data(), size, &context_marker, OnFile, &error);
  if (failed != 0)
    CheckText(error);
  else
    Check(error == nullptr);
  std::free(error);
  return 0;
}
