#include "core/version/format_size.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace kelp::version {

std::string FormatSize(uint64_t size) {
  static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  if (size < 10) return std::to_string(size) + " B";
  const double bytes = static_cast<double>(size);
  // The largest 64-bit size gives 6, "EB", so the index stays in the table.
  const int e = static_cast<int>(std::floor(std::log(bytes) / std::log(1000.0)));
  const double v = std::floor(bytes / std::pow(1000.0, e) * 10 + 0.5) / 10;
  // Printed as "%.1f" or "%.0f" prints it, which rounds exact halves to
  // even (12.5 MB prints as 12 MB), without a format to read: a search
  // prints thousands.
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, v < 10 ? 1 : 0).ptr;
  return std::string(text, end) + ' ' + kUnits[e];
}

}  // namespace kelp::version
