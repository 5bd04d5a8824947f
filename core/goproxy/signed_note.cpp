/*
 * Reads the signed texts of a checksum database and checks who signed them. ParseVerifierKey turns
 * the configured key into a name, a hash and raw key bytes; OpenNote uses these to find and verify
 * the key's signature line and hands back only the signed text; ParseTreeHead reads size and root
 * hash from that text. ParseTreeHead checks form alone, so its input has to come through OpenNote
 * first. No state is kept between calls.
 */
#include "core/goproxy/signed_note.hpp"

#include <cstdlib>

#include "core/net/module.hpp"

namespace kelp::goproxy {

using errorx::Plainf;
using errorx::Result;

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kEd25519 = 1;
// An em dash and a blank start every signature line.
constexpr std::string_view kSignatureStart = "\xe2\x80\x94 ";

int Sextet(char c) {
  // Stops at 64 so that the NUL ending the array is not matched; a NUL in the input gives -1, as
  // '=' does.
  for (int i = 0; i < 64; ++i)
    if (kAlphabet[i] == c) return i;
  return -1;
}

// Reads the first four bytes of the digest as a big-endian number: 01 02 03 04 gives 0x01020304.
// key_bytes must include the leading type byte, not just the 32 bytes of the key.
Result<uint32_t> KeyHash(const std::string& name, const std::string& key_bytes) {
  KELP_TRY_ASSIGN(sum, net::Sha256Bytes(name + "\n" + key_bytes));
  const auto* b = reinterpret_cast<const unsigned char*>(sum->data());
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    auto at = [&](size_t k) {
      // Positions past the end count as zero bits. The cast through unsigned char keeps a byte
      // above 0x7f from being sign-extended over its neighbours in n.
      return k < bytes.size() ? static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])) : 0;
    };
    // The single byte "M" (0x4d) gives n = 0x4d0000, whose first two sextets are 19 and 16, so the
    // result is "TQ==".
    const uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return Plainf("not base64");
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    int pad = 0;
    uint32_t n = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      int v = 0;
      // Padding is taken only in the last two places of the last group, and once it has begun
      // nothing but '=' may follow: "TQ=A" is refused. v stays 0 for a pad, so n still fills its
      // 24 bits.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pad;
      } else if (pad > 0 || (v = Sextet(c)) < 0) {
        return Plainf("not base64");
      }
      n = n << 6 | static_cast<uint32_t>(v);
    }
    out += static_cast<char>(n >> 16 & 255);
    if (pad < 2) out += static_cast<char>(n >> 8 & 255);
    if (pad < 1) out += static_cast<char>(n & 255);
  }
  return out;
}

Result<VerifierKey> ParseVerifierKey(const std::string& text) {
  const size_t first = text.find('+');
  // Only the first two plus signs separate fields, since the base64 part may contain more. A
  // distance of 9 means exactly eight characters of hash between them.
  const size_t second = first == std::string::npos ? first : text.find('+', first + 1);
  if (second == std::string::npos || second - first != 9)
    return Plainf("checksum database key %s is not <name>+<hash>+<key>", text.c_str());
  VerifierKey key;
  key.name = text.substr(0, first);
  char* end = nullptr;
  const std::string hex = text.substr(first + 1, 8);
  key.hash = static_cast<uint32_t>(std::strtoul(hex.c_str(), &end, 16));
  auto bytes = Base64Decode(text.substr(second + 1));
  // strtoul stops quietly at the first character that is no hex digit, so end has to be at the end
  // of hex. The 33 bytes are one type byte and the 32 of the key.
  if (*end != '\0' || !bytes.ok() || bytes->size() != 33 || static_cast<unsigned char>((*bytes)[0]) != kEd25519)
    return Plainf("checksum database key %s is no Ed25519 key", text.c_str());
  KELP_TRY_ASSIGN(hash, KeyHash(key.name, *bytes));
  if (*hash != key.hash)
    return Plainf("checksum database key %s: its hash does not match its name and key", text.c_str());
  key.public_key = bytes->substr(1);
  return key;
}

Result<std::string> OpenNote(std::string_view note, const VerifierKey& key) {
  // The last blank line is the divider, so the text itself may contain blank lines.
  const size_t split = note.rfind("\n\n");
  if (split == std::string_view::npos || note.empty() || note.back() != '\n')
    return Plainf("the tree head is no signed note");
  // The text keeps its final newline because the signature covers it: "a\n\nsig\n" splits into
  // "a\n" and "sig\n".
  const std::string_view text = note.substr(0, split + 1);
  std::string_view lines = note.substr(split + 2);
  const std::string prefix = std::string(kSignatureStart) + key.name + " ";
  while (!lines.empty()) {
    const size_t end = lines.find('\n');
    const std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    if (line.substr(0, prefix.size()) != prefix) continue;
    auto bytes = Base64Decode(line.substr(prefix.size()));
    if (!bytes.ok() || bytes->size() < 4)
      return Plainf("the tree head carries a malformed signature by %s", key.name.c_str());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes->data());
    const uint32_t hash = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
    // The same name with another hash is a different key, so the line is passed over like another
    // signer's.
    if (hash != key.hash) continue;
    KELP_TRY_ASSIGN(verified, net::VerifyEd25519(key.public_key, text, bytes->substr(4)));
    // The first line that matches both name and hash decides; a bad signature there is not made
    // good by a later line.
    if (!*verified) return Plainf("the tree head's signature by %s does not verify", key.name.c_str());
    return std::string(text);
  }
  return Plainf("the tree head carries no signature by the key %s+%08x", key.name.c_str(), key.hash);
}

Result<TreeHead> ParseTreeHead(std::string_view text) {
  constexpr std::string_view kHeader = "go.sum database tree\n";
  auto malformed = [] { return Plainf("the tree head is malformed"); };
  if (text.substr(0, kHeader.size()) != kHeader) return malformed();
  text.remove_prefix(kHeader.size());
  const size_t end = text.find('\n');
  // Eighteen digits stay below 10^18, which fits in int64_t, so the sum below cannot overflow.
  if (end == std::string_view::npos || end == 0 || end > 18) return malformed();
  TreeHead head;
  for (const char c : text.substr(0, end)) {
    if (c < '0' || c > '9') return malformed();
    head.size = head.size * 10 + (c - '0');
  }
  text.remove_prefix(end + 1);
  // The only newline left must be the last character: exactly one hash line, not empty and with
  // nothing after it.
  if (text.size() < 2 || text.back() != '\n' || text.find('\n') != text.size() - 1) return malformed();
  auto hash = Base64Decode(text.substr(0, text.size() - 1));
  if (!hash.ok() || hash->size() != 32) return malformed();
  head.hash = std::move(*hash);
  return head;
}

}  // namespace kelp::goproxy
