#pragma once

#include <atomic>
#include <cstdint>

#include "pkg/errorx/result.hpp"

namespace kelp::extract {

// How much one archive may unpack. Extraction may run before the archive's
// digest is known, so a hostile mirror's decompression bomb must stop at a
// bound: a release unpacks to about four times its archive.
struct UnpackLimits {
  // The archive's size as announced (index or transfer); 0 when unknown,
  // and then the bytes read so far stand in for it.
  uint64_t archive_size = 0;
  uint64_t ratio = 64;
  uint64_t max_bytes = uint64_t{16} << 30;
  uint64_t max_entries = 1'000'000;
};

// Counts what one extraction unpacks against its limits.
class UnpackBudget {
 public:
  // `read` counts the archive's bytes read so far; it must outlive the budget.
  UnpackBudget(const UnpackLimits& limits, const std::atomic<uint64_t>& read) : limits_(limits), read_(read) {}

  // One more entry; an error once there are more than the limit.
  errorx::Status ChargeEntry();
  // More unpacked bytes; an error once they pass the limit.
  errorx::Status ChargeBytes(uint64_t size);

 private:
  UnpackLimits limits_;
  const std::atomic<uint64_t>& read_;
  uint64_t entries_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace kelp::extract
