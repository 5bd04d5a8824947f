/*
 * Computes a SHA-256 digest piece by piece through CNG. The factory takes the shared provider,
 * asks it how much memory a hash object needs, and creates the hash in a buffer the new object
 * owns. An object it returns therefore holds a hash handle, which the later calls use without a
 * check.
 */
#include "core/platform/sha256_windows.hpp"

#include <windows.h>
// After <windows.h>, whose types it uses.
#include <bcrypt.h>

namespace kelp::platform {

namespace {

// The provider is opened once for the process; hash objects are cheap.
BCRYPT_ALG_HANDLE Provider() {
  // A failed open is kept as null as well, so later calls do not try again.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) handle = nullptr;
    return handle;
  }();
  return provider;
}

ULONG ObjectLength(BCRYPT_ALG_HANDLE provider) {
  DWORD length = 0;
  ULONG got = 0;
  if (!BCRYPT_SUCCESS(::BCryptGetProperty(provider, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&length),
                                          sizeof length, &got, 0)))
    return 0;
  return length;
}

}  // namespace

std::unique_ptr<Sha256> Sha256::New() {
  BCRYPT_ALG_HANDLE provider = Provider();
  if (provider == nullptr) return nullptr;
  const ULONG length = ObjectLength(provider);
  if (length == 0) return nullptr;
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<Sha256> sha(new Sha256());
  sha->object_ = std::make_unique<unsigned char[]>(length);
  BCRYPT_HASH_HANDLE hash = nullptr;
  // On failure hash_ is still null, and the destructor destroys nothing.
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, sha->object_.get(), length, nullptr, 0, 0))) return nullptr;
  sha->hash_ = hash;
  return sha;
}

// The body runs before the members go, so the hash is destroyed while its memory in object_ still
// exists.
Sha256::~Sha256() {
  if (hash_ != nullptr) ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash_));
}

void Sha256::Update(const void* data, size_t size) {
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
  // BCryptHashData takes a ULONG length: larger buffers go in pieces.
  constexpr size_t kPiece = size_t{1} << 30;
  // A buffer of 2^30 + 5 bytes goes as pieces of 2^30 and 5; an empty one makes no call.
  while (size > 0) {
    const size_t piece = size < kPiece ? size : kPiece;
    ::BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(hash_), bytes, static_cast<ULONG>(piece), 0);
    bytes += piece;
    size -= piece;
  }
}

bool Sha256::Finish(unsigned char sum[32]) {
  return BCRYPT_SUCCESS(::BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(hash_), sum, 32, 0));
}

}  // namespace kelp::platform
