/*
 * Formats printf-style arguments into strings and errors. Each public function opens its argument
 * list, lets VFormat build the text and closes the list again; the error makers differ only in the
 * kind word they attach, if any.
 */
#include "pkg/errorx/error.hpp"

#include <cstdarg>
#include <cstdio>

namespace errorx {
namespace {

__attribute__((format(printf, 1, 0))) std::string VFormat(const char* format, va_list args) {
  // Measuring uses up a list, so it works on a copy and leaves args for the writing pass.
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  // The extra byte is the terminator: "abc" measures 3 and needs a limit of 4.
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

}  // namespace

std::string Sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VFormat(format, args);
  va_end(args);
  return out;
}

Error Errorf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Error error(KindError{"error", VFormat(format, args)});
  va_end(args);
  return error;
}

Error Warnf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Error error(KindError{"warn", VFormat(format, args)});
  va_end(args);
  return error;
}

Error Plainf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Error error(VFormat(format, args));
  va_end(args);
  return error;
}

}  // namespace errorx
