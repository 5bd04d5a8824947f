#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/errorx/result.hpp"

// Signed notes, as the checksum database signs its tree heads: a text, a
// blank line, then lines "— <name> <base64 of key hash and signature>".
namespace kelp::goproxy {

// A verifier key "<name>+<8 hex digits>+<base64 of 0x01 and 32 key bytes>":
// an Ed25519 public key, its name and the 4-byte hash that ties them.
struct VerifierKey {
  std::string name;
  uint32_t hash = 0;
  std::string public_key;  // 32 bytes
};

// Reads and checks a verifier key: the hash must be that of the name and key.
errorx::Result<VerifierKey> ParseVerifierKey(const std::string& text);

// The text of a note that `key` signed. Other signers' lines are passed
// over; no line of the key's, or one that does not verify, is an error that
// says which.
errorx::Result<std::string> OpenNote(std::string_view note, const VerifierKey& key);

// A tree head: the log's size and root hash.
struct TreeHead {
  int64_t size = 0;
  std::string hash;  // 32 bytes
};

// Reads "go.sum database tree\n<size>\n<base64 hash>\n".
errorx::Result<TreeHead> ParseTreeHead(std::string_view text);

std::string Base64Encode(std::string_view bytes);
// Fails on anything but padded standard base64.
errorx::Result<std::string> Base64Decode(std::string_view text);

}  // namespace kelp::goproxy
