#include "core/module/gzip_reader.hpp"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstdint>

namespace kelp::extract {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

// Large reads keep the system-call count low; the inflate state itself is
// about 100 kB, so this adds little.
constexpr size_t kInputSize = 128 * 1024;

errorx::Error InflateError(int code) {
  switch (code) {
    case ISAL_INVALID_WRAPPER:
    case ISAL_UNSUPPORTED_METHOD: return Plainf("gzip: invalid header");
    case ISAL_INCORRECT_CHECKSUM: return Plainf("gzip: invalid checksum");
    default: return Plainf("gzip: invalid compressed data");
  }
}

}  // namespace

GzipReader::GzipReader(Reader& source)
    : source_(source), state_(std::make_unique<inflate_state>()), input_(new uint8_t[kInputSize]) {
  isal_inflate_init(state_.get());
}

GzipReader::~GzipReader() = default;

Status GzipReader::Refill() {
  KELP_TRY_ASSIGN(n, source_.Read(input_.get(), kInputSize));
  state_->next_in = input_.get();
  state_->avail_in = static_cast<uint32_t>(*n);
  source_ended_ = *n == 0;
  return {};
}

// A member begins with its own header; the reset clears the previous
// member's window and checksum but keeps the unread input.
void GzipReader::StartMember() {
  uint8_t* next_in = state_->next_in;
  const uint32_t avail_in = state_->avail_in;
  isal_inflate_reset(state_.get());
  state_->next_in = next_in;
  state_->avail_in = avail_in;
  // Makes the inflater parse the gzip header and check the trailer's checksum.
  state_->crc_flag = ISAL_GZIP;
  in_member_ = true;
  any_member_ = true;
}

Result<size_t> GzipReader::Read(void* buffer, size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t produced = 0;
  while (produced < size && !ended_) {
    if (state_->avail_in == 0 && !source_ended_) KELP_TRY(Refill());
    if (state_->avail_in == 0 && source_ended_) {
      // The source may end only between members; an empty source is an error too.
      if (in_member_ || !any_member_) return Plainf("gzip: unexpected end of stream");
      ended_ = true;
      break;
    }
    if (!in_member_) StartMember();
    state_->next_out = out + produced;
    state_->avail_out = static_cast<uint32_t>(std::min<size_t>(size - produced, UINT32_MAX));
    const int code = isal_inflate(state_.get());
    produced = size - state_->avail_out;
    if (code < 0) return InflateError(code);
    // The next pass opens another member if input remains: members of 10 and 20 bytes fill 30
    // bytes of a larger buffer in one call.
    if (state_->block_state == ISAL_BLOCK_FINISH) in_member_ = false;
  }
  return produced;
}

}  // namespace kelp::extract
