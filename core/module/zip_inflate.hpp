#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kelp::zip {

// Raw deflate decoding, one member at a time, with the CRC-32 of what it
// has put out. One per thread. Linux builds decode with ISA-L, others with
// zlib (zip_inflate_isal.cpp, zip_inflate_zlib.cpp).
class RawInflater {
 public:
  enum class Step { kMore, kEnd, kDamaged };

  RawInflater();
  ~RawInflater();
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  // Starts a new member.
  void Reset();
  // Decodes from input into output, moving both past what it used: kEnd
  // once the deflate data ends, kMore while it wants input or room.
  Step Run(std::span<const uint8_t>& input, std::span<uint8_t>& output);
  // Of everything put out since Reset.
  uint32_t Crc32() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The CRC-32 of data, continuing from crc (0 to start).
uint32_t Crc32(uint32_t crc, std::span<const uint8_t> data);

}  // namespace kelp::zip
