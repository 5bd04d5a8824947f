/*
 * Formats printf-style messages and writes them to the console as lines. The three line functions
 * return early under Silence, build their text with Format and ignore the result of ConsoleWrite,
 * so a message that cannot be written does not fail the caller.
 */
#include "core/helper/tipf.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/platform/terminal.hpp"

namespace kelp::helper {

bool Silence = false;
bool TipsOnStderr = false;

namespace {

// Once set, this is never cleared; writes to standard error do not consult it.
bool stdout_stopped = false;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string Format(const char* format, va_list args) {
  va_list again;
  // The measuring call uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The limit counts the terminating null: for "%d%%" with 42, n is 3 and the limit 4.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}
#pragma GCC diagnostic pop

}  // namespace

bool ConsoleWrite(std::FILE* out, const std::string& text) {
  const bool console = out == stdout;
  // A full pipe would block the write; a tip or a line of the bar fits in
  // what a pipe with room takes at once.
  if (console && (stdout_stopped || !platform::WritableNow(out))) {
    stdout_stopped = true;
    return false;
  }
  // Flushing here lets a failed write show in this call, not a later one.
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
  if (console && !written) stdout_stopped = true;
  return written;
}

void Tipf(const char* format, ...) {
  if (Silence) return;
  va_list args;
  va_start(args, format);
  std::string line = Format(format, args);
  va_end(args);
  if (line.empty() || line.back() != '\n') line += '\n';
  (void)ConsoleWrite(TipsOnStderr ? stderr : stdout, line);
}

void NoteLine(const char* format, ...) {
  if (Silence) return;
  va_list args;
  va_start(args, format);
  const std::string line = Format(format, args) + "\n";
  va_end(args);
  (void)ConsoleWrite(stderr, line);
}

void WarnLine(const char* format, ...) {
  if (Silence) return;
  va_list args;
  va_start(args, format);
  const std::string line = "warning: " + Format(format, args) + "\n";
  va_end(args);
  (void)ConsoleWrite(stderr, line);
}

}  // namespace kelp::helper
