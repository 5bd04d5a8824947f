// SHA-256 from the system's CNG provider: no crypto library ships with
// kelp.exe, and the provider is the one Windows validates and patches.
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <bcrypt.h>

#include <memory>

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

// The hash object's memory is ours: CNG takes a caller's buffer on every
// version of Windows (and on Wine), while its own allocation needs Windows 8.
struct State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::unique_ptr<UCHAR[]> object;
};

ULONG ObjectLength(BCRYPT_ALG_HANDLE provider) {
  DWORD length = 0;
  ULONG got = 0;
  if (!BCRYPT_SUCCESS(::BCryptGetProperty(provider, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&length),
                                          sizeof length, &got, 0)))
    return 0;
  return length;
}

}  // namespace

void* Sha256New() {
  BCRYPT_ALG_HANDLE provider = Provider();
  if (provider == nullptr) return nullptr;
  const ULONG length = ObjectLength(provider);
  if (length == 0) return nullptr;
  auto state = std::make_unique<State>();
  state->object = std::make_unique<UCHAR[]>(length);
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(provider, &state->hash, state->object.get(), length, nullptr, 0, 0)))
    return nullptr;
  return state.release();
}

// A null state, from a Sha256New that failed, digests nothing.
void Sha256Update(void* state, const void* data, size_t size) {
  if (state == nullptr) return;
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
  // BCryptHashData takes a ULONG length: feed larger buffers in pieces.
  constexpr size_t kPiece = size_t{1} << 30;
  while (size > 0) {
    const size_t piece = size < kPiece ? size : kPiece;
    ::BCryptHashData(static_cast<State*>(state)->hash, bytes, static_cast<ULONG>(piece), 0);
    bytes += piece;
    size -= piece;
  }
}

void Sha256Finish(void* state, char hex[65]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::unique_ptr<State> owned(static_cast<State*>(state));
  UCHAR sum[32];
  const bool done = owned && BCRYPT_SUCCESS(::BCryptFinishHash(owned->hash, sum, sizeof sum, 0));
  if (owned) ::BCryptDestroyHash(owned->hash);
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
