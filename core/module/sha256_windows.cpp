// SHA-256 from the system's CNG provider: no crypto library ships with
// kelp.exe, and the provider is the one Windows validates and patches.
#include <bcrypt.h>
#include <windows.h>

#include "core/module/module_parts.hpp"

namespace kelp::net_module {

namespace {

// The provider is opened once for the process; hash objects are cheap.
BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) handle = nullptr;
    return handle;
  }();
  return provider;
}

}  // namespace

void* Sha256New() {
  BCRYPT_ALG_HANDLE provider = Provider();
  if (provider == nullptr) return nullptr;
  // With no object buffer given, CNG allocates and frees the hash's memory.
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) return nullptr;
  return hash;
}

// A null state, from a Sha256New that failed, digests nothing.
void Sha256Update(void* state, const void* data, size_t size) {
  if (state == nullptr) return;
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
  // BCryptHashData takes a ULONG length: feed larger buffers in pieces.
  constexpr size_t kPiece = size_t{1} << 30;
  while (size > 0) {
    const size_t piece = size < kPiece ? size : kPiece;
    ::BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state), bytes, static_cast<ULONG>(piece), 0);
    bytes += piece;
    size -= piece;
  }
}

void Sha256Finish(void* state, char hex[65]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  auto hash = static_cast<BCRYPT_HASH_HANDLE>(state);
  UCHAR sum[32];
  const bool done = hash != nullptr && BCRYPT_SUCCESS(::BCryptFinishHash(hash, sum, sizeof sum, 0));
  if (hash != nullptr) ::BCryptDestroyHash(hash);
  if (!done) {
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
