/*
 * Decodes raw deflate through one zlib stream and keeps the CRC-32 of the output beside it, as
 * zlib computes none for raw data. The constructor sets the stream up, Reset readies it for
 * another member, and each Run extends the checksum.
 */
#include <zlib.h>

#include <new>

#include "core/module/zip_inflate.hpp"

namespace kelp::zip {

struct RawInflater::State {
  z_stream stream{};
  uLong crc = 0;
};

RawInflater::RawInflater() : state_(new State) {
  // Negative window bits select raw deflate, without a zlib or gzip header.
  if (inflateInit2(&state_->stream, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
}

RawInflater::~RawInflater() { inflateEnd(&state_->stream); }

void RawInflater::Reset() {
  inflateReset(&state_->stream);
  state_->crc = crc32(0, nullptr, 0);
}

RawInflater::Step RawInflater::Run(std::span<const uint8_t>& input, std::span<uint8_t>& output) {
  z_stream& stream = state_->stream;
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  const int status = inflate(&stream, Z_NO_FLUSH);
  const size_t produced = output.size() - stream.avail_out;
  state_->crc = crc32_z(state_->crc, output.data(), produced);
  input = input.subspan(input.size() - stream.avail_in);
  output = output.subspan(produced);
  if (status == Z_STREAM_END) return Step::kEnd;
  // Z_BUF_ERROR means only that no progress was possible, so decoding can go on with more input or
  // room.
  return status == Z_OK || status == Z_BUF_ERROR ? Step::kMore : Step::kDamaged;
}

uint32_t RawInflater::Crc32() const { return static_cast<uint32_t>(state_->crc); }

uint32_t Crc32(uint32_t crc, std::span<const uint8_t> data) {
  return static_cast<uint32_t>(crc32_z(crc, data.data(), data.size()));
}

}  // namespace kelp::zip
