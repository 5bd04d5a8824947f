#include "core/helper/tipf.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kelp {

bool Silence = false;
bool TipsOnStderr = false;

void Tipf(const char* format, ...) {
  if (Silence) return;
  std::string line = format;
  if (line.empty() || line.back() != '\n') line += '\n';
  va_list args;
  va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::FILE* stream = TipsOnStderr ? stderr : stdout;
  std::vfprintf(stream, line.c_str(), args);
#pragma GCC diagnostic pop
  va_end(args);
  std::fflush(stream);
}

void WarnLine(const char* format, ...) {
  if (Silence) return;
  va_list args;
  va_start(args, format);
  std::fputs("warning: ", stderr);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vfprintf(stderr, format, args);
#pragma GCC diagnostic pop
  std::fputc('\n', stderr);
  va_end(args);
}

}  // namespace kelp
