#include "core/version/format_size.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace kelp::version {

namespace {

constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
// The units' sizes, each exact in a double.
constexpr double kUnitSizes[] = {1, 1e3, 1e6, 1e9, 1e12, 1e15, 1e18};

}  // namespace

namespace internal {

std::string FormatSizeByFloat(uint64_t size) {
  if (size < 10) return std::to_string(size) + " B";
  const double bytes = static_cast<double>(size);
  // The largest unit not above the size, by comparison rather than by log:
  // then kelp needs no libm, one library less to load at every start. (log
  // put sizes a few bytes under 1 PB and 1 EB in the larger unit.)
  int e = 0;
  while (e < 6 && bytes >= kUnitSizes[e + 1]) ++e;
  const double v = std::floor(bytes / kUnitSizes[e] * 10 + 0.5) / 10;
  // Printed as "%.1f" or "%.0f" prints it, which rounds exact halves to
  // even (12.5 MB prints as 12 MB).
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, v < 10 ? 1 : 0).ptr;
  return std::string(text, end) + ' ' + kUnits[e];
}

}  // namespace internal

// In integers, as the floating-point form gives it: that form's errors are
// some 1e-12 of the value, so it is asked only for a size within 2^-29 of a
// unit or of a rounding half, where they could tip the text. Those are a
// handful of sizes in each unit.
size_t FormatSizeTo(uint64_t size, char* out) {
  if (size < 10) {
    out[0] = static_cast<char>('0' + size);
    std::memcpy(out + 1, " B", 2);
    return 3;
  }
  int e = 0;
  uint64_t unit = 1;
  while (e < 6 && size / 1000 >= unit) {
    unit *= 1000;
    ++e;
  }
  const bool near_unit = size - unit <= unit >> 29 || (e < 6 && unit * 1000 - size <= (unit * 1000) >> 29);
  // Tenths of the unit, rounded half up. size * 10 would need 68 bits; the
  // part below the unit times 10 fits in 64.
  const uint64_t below = size % unit * 10;
  const uint64_t twice = below % unit * 2;
  const uint64_t off_half = twice > unit ? twice - unit : unit - twice;
  if (near_unit || off_half <= unit >> 29) {
    const std::string text = internal::FormatSizeByFloat(size);
    std::memcpy(out, text.data(), text.size());
    return text.size();
  }
  const uint64_t k = size / unit * 10 + below / unit + (twice > unit ? 1 : 0);
  size_t n = 0;
  if (k < 100) {
    out[n++] = static_cast<char>('0' + k / 10);
    out[n++] = '.';
    out[n++] = static_cast<char>('0' + k % 10);
  } else {
    // "%.0f" of an exact half rounds to even.
    uint64_t whole = k / 10;
    const uint64_t tenth = k % 10;
    if (tenth > 5 || (tenth == 5 && (whole & 1) != 0)) ++whole;
    n = static_cast<size_t>(std::to_chars(out, out + kFormatSizeRoom, whole).ptr - out);
  }
  out[n++] = ' ';
  const size_t unit_size = std::strlen(kUnits[e]);
  std::memcpy(out + n, kUnits[e], unit_size);
  return n + unit_size;
}

std::string FormatSize(uint64_t size) {
  char text[kFormatSizeRoom];
  return std::string(text, FormatSizeTo(size, text));
}

}  // namespace kelp::version
