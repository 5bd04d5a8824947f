#pragma once

// Sixteen bytes compared at once: SSE2 on x86-64, NEON on arm64, and one
// byte at a time elsewhere or where KELP_SCALAR_BYTES is defined. The text
// scans are written once against these, and a test build defines
// KELP_SCALAR_BYTES so that the byte-at-a-time form is run as well.
//
// Code whose compiled form depends on the choice declares its names inside
// `inline namespace KELP_BYTES_NAMESPACE`: a program may then link both
// forms (the fuzz target compares them), and a file built with the other
// choice than the library it links fails to link rather than mixing them.
#include <cstdint>
#include <cstring>

#if !defined(KELP_SCALAR_BYTES) && defined(__SSE2__)
#include <emmintrin.h>
#define KELP_VECTOR_BYTES 1
#elif !defined(KELP_SCALAR_BYTES) && defined(__ARM_NEON)
#include <arm_neon.h>
#define KELP_VECTOR_BYTES 1
#else
#define KELP_VECTOR_BYTES 0
#endif

#if KELP_VECTOR_BYTES
#define KELP_BYTES_NAMESPACE vector_bytes
#else
#define KELP_BYTES_NAMESPACE scalar_bytes
#endif

namespace kelp::helper::bytes {
// Both forms hold functions of the same names and arguments (Splat(char)).
inline namespace KELP_BYTES_NAMESPACE {

#if KELP_VECTOR_BYTES && defined(__SSE2__)

// A block of bytes, or of lanes that are 0xFF where a comparison held.
using Block = __m128i;

inline Block Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline Block Splat(char c) { return _mm_set1_epi8(c); }
inline Block Equal(Block a, Block b) { return _mm_cmpeq_epi8(a, b); }
// Each byte of a below that of b, both read as signed: bytes from 0x80 count as negative.
inline Block LessSigned(Block a, Block b) { return _mm_cmplt_epi8(a, b); }
// Bitwise, of lanes or of bytes.
inline Block Or(Block a, Block b) { return _mm_or_si128(a, b); }
// Bit i set where lane i holds.
inline uint32_t Mask(Block lanes) { return static_cast<uint32_t>(_mm_movemask_epi8(lanes)) & 0xFFFFu; }

#elif KELP_VECTOR_BYTES

using Block = uint8x16_t;

inline Block Load(const char* p) { return vld1q_u8(reinterpret_cast<const uint8_t*>(p)); }
inline Block Splat(char c) { return vdupq_n_u8(static_cast<uint8_t>(c)); }
inline Block Equal(Block a, Block b) { return vceqq_u8(a, b); }
inline Block LessSigned(Block a, Block b) { return vcltq_s8(vreinterpretq_s8_u8(a), vreinterpretq_s8_u8(b)); }
inline Block Or(Block a, Block b) { return vorrq_u8(a, b); }
// NEON has no byte mask: each lane keeps its own bit, and each half adds up.
inline uint32_t Mask(Block lanes) {
  static constexpr uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(lanes, vld1q_u8(kBits));
  return static_cast<uint32_t>(vaddv_u8(vget_low_u8(bits))) |
         (static_cast<uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8);
}

#else

struct Block {
  uint8_t lane[16];
};

inline Block Load(const char* p) {
  Block block;
  std::memcpy(block.lane, p, sizeof block.lane);
  return block;
}
inline Block Splat(char c) {
  Block block;
  std::memset(block.lane, static_cast<unsigned char>(c), sizeof block.lane);
  return block;
}
template <typename Op>
Block Lanes(Block a, Block b, Op op) {
  Block out;
  for (int i = 0; i < 16; ++i) out.lane[i] = op(a.lane[i], b.lane[i]);
  return out;
}
inline Block Equal(Block a, Block b) {
  return Lanes(a, b, [](uint8_t x, uint8_t y) -> uint8_t { return x == y ? 0xFF : 0; });
}
inline Block LessSigned(Block a, Block b) {
  return Lanes(
      a, b, [](uint8_t x, uint8_t y) -> uint8_t { return static_cast<int8_t>(x) < static_cast<int8_t>(y) ? 0xFF : 0; });
}
inline Block Or(Block a, Block b) {
  return Lanes(a, b, [](uint8_t x, uint8_t y) -> uint8_t { return x | y; });
}
inline uint32_t Mask(Block lanes) {
  uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) mask |= static_cast<uint32_t>(lanes.lane[i] >> 7) << i;
  return mask;
}

#endif

// Bit i set where byte i of the block at p is c.
inline uint32_t EqualMask(const char* p, char c) { return Mask(Equal(Load(p), Splat(c))); }

}  // namespace KELP_BYTES_NAMESPACE
}  // namespace kelp::helper::bytes
