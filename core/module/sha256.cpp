/*
 * Computes a SHA-256 digest as hex text with OpenSSL, hiding the context behind a void pointer.
 * The calls go New, then Update as often as needed, then Finish exactly once: Finish frees the
 * state, so the pointer is dead afterwards.
 */
#include <openssl/evp.h>

#include "core/module/module_parts.hpp"

namespace kelp::net_module {

void* Sha256New() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return nullptr;
  }
  return context;
}

// A null state, from a Sha256New that ran out of memory, digests nothing.
void Sha256Update(void* state, const void* data, size_t size) {
  if (state != nullptr) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state), data, size);
}

void Sha256Finish(void* state, char hex[65]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  auto* context = static_cast<EVP_MD_CTX*>(state);
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A null state or a failed final step leaves size at 0, which makes hex the empty string.
  if (context == nullptr || EVP_DigestFinal_ex(context, sum, &size) != 1) size = 0;
  EVP_MD_CTX_free(context);
  for (unsigned int i = 0; i < size && i < 32; ++i) {
    // High half first: a byte of 0xe3 becomes "e3".
    hex[2 * i] = kDigits[sum[i] >> 4];
    hex[2 * i + 1] = kDigits[sum[i] & 15];
  }
  hex[size >= 32 ? 64 : 2 * size] = '\0';
}

}  // namespace kelp::net_module
