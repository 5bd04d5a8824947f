/*
 * Checks an Ed25519 signature over a whole message with OpenSSL: 0 when it verifies, 1 when it
 * does not, 2 when the key or context could not be set up.
 */
#include <openssl/evp.h>

#include <memory>

#include "core/module/module_parts.hpp"

namespace kelp::net_module {

int Ed25519Verify(const unsigned char public_key[32], const void* message, size_t size,
                  const unsigned char signature[64]) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key, 32), EVP_PKEY_free);
  if (key == nullptr) return 2;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest argument stays null because Ed25519 does its own hashing.
  if (context == nullptr || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return 2;
  return EVP_DigestVerify(context.get(), signature, 64, static_cast<const unsigned char*>(message), size) == 1 ? 0 : 1;
}

}  // namespace kelp::net_module
