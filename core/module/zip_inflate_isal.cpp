#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "core/module/zip_inflate.hpp"

namespace kelp::zip {

struct RawInflater::State {
  inflate_state state;
};

RawInflater::RawInflater() : state_(new State) { Reset(); }

RawInflater::~RawInflater() = default;

// ISA-L keeps the gzip CRC-32, the same as zip's, of a raw deflate stream.
void RawInflater::Reset() {
  isal_inflate_init(&state_->state);
  state_->state.crc_flag = ISAL_GZIP_NO_HDR;
}

RawInflater::Step RawInflater::Run(std::span<const uint8_t>& input, std::span<uint8_t>& output) {
  inflate_state& state = state_->state;
  state.next_in = const_cast<uint8_t*>(input.data());
  state.avail_in = static_cast<uint32_t>(input.size());
  state.next_out = output.data();
  state.avail_out = static_cast<uint32_t>(output.size());
  const int status = isal_inflate(&state);
  // At the end of the stream ISA-L hands back the bytes it read past it,
  // which may be more than this call gave; none of them is wanted.
  input = state.avail_in <= input.size() ? input.subspan(input.size() - state.avail_in) : input.last(0);
  output = output.subspan(output.size() - state.avail_out);
  if (status != ISAL_DECOMP_OK && status != ISAL_END_INPUT && status != ISAL_OUT_OVERFLOW) return Step::kDamaged;
  return state.block_state == ISAL_BLOCK_FINISH ? Step::kEnd : Step::kMore;
}

uint32_t RawInflater::Crc32() const { return state_->state.crc; }

uint32_t Crc32(uint32_t crc, std::span<const uint8_t> data) { return crc32_gzip_refl(crc, data.data(), data.size()); }

}  // namespace kelp::zip
