/*
 * Keeps running totals of entries and unpacked bytes and returns an error once a total passes its
 * limit; reaching it exactly is allowed. The byte limit is worked out anew on each charge, because
 * it can grow with the bytes read.
 */
#include "core/module/unpack_limits.hpp"

#include <algorithm>

namespace kelp::extract {

using errorx::Plainf;
using errorx::Status;

Status UnpackBudget::ChargeEntry() {
  if (++entries_ > limits_.max_entries)
    return Plainf("the archive holds more than %llu entries", static_cast<unsigned long long>(limits_.max_entries));
  return {};
}

Status UnpackBudget::ChargeBytes(uint64_t size) {
  bytes_ += size;
  const uint64_t archive = std::max(limits_.archive_size, read_.load(std::memory_order_relaxed));
  // Dividing first keeps the product from overflowing. With ratio 64, an archive of 1000 bytes may
  // unpack to 64000. The ratio must not be 0.
  const uint64_t limit = std::min(
      limits_.max_bytes, archive > limits_.max_bytes / limits_.ratio ? limits_.max_bytes : archive * limits_.ratio);
  if (bytes_ > limit)
    return Plainf("the archive unpacks to more than %llu bytes, %llu times its %llu bytes or at most %llu",
                  static_cast<unsigned long long>(limit), static_cast<unsigned long long>(limits_.ratio),
                  static_cast<unsigned long long>(archive), static_cast<unsigned long long>(limits_.max_bytes));
  return {};
}

}  // namespace kelp::extract
