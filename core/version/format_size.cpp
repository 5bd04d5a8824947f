#include "core/version/format_size.hpp"

#include <cmath>

#include "pkg/errorx/error.hpp"

namespace kelp::version {

std::string FormatSize(uint64_t size) {
  static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  if (size < 10) return errorx::Sprintf("%d B", static_cast<int>(size));
  const double bytes = static_cast<double>(size);
  // The largest 64-bit size gives 6, "EB", so the index stays in the table.
  const int e = static_cast<int>(std::floor(std::log(bytes) / std::log(1000.0)));
  const double v = std::floor(bytes / std::pow(1000.0, e) * 10 + 0.5) / 10;
  // "%.0f" rounds exact halves to even: 12.5 MB prints as 12 MB.
  return errorx::Sprintf(v < 10 ? "%.1f %s" : "%.0f %s", v, kUnits[e]);
}

}  // namespace kelp::version
