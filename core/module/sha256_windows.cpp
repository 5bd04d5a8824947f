// SHA-256 for kelp.exe: the system's provider behind the platform seam.
#include <memory>

#include "core/module/module_parts.hpp"
#include "core/platform/sha256_windows.hpp"

namespace kelp::net_module {

void* Sha256New() { return platform::Sha256::New().release(); }

// A null state, from a Sha256New that failed, digests nothing.
void Sha256Update(void* state, const void* data, size_t size) {
  if (state != nullptr) static_cast<platform::Sha256*>(state)->Update(data, size);
}

void Sha256Finish(void* state, char hex[65]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::unique_ptr<platform::Sha256> owned(static_cast<platform::Sha256*>(state));
  unsigned char sum[32];
  if (!owned || !owned->Finish(sum)) {
    hex[0] = '\0';
    return;
  }
  for (int i = 0; i < 32; ++i) {
    hex[2 * i] = kDigits[sum[i] >> 4];
    hex[2 * i + 1] = kDigits[sum[i] & 15];
  }
  hex[64] = '\0';
}

}  // namespace kelp::net_module
