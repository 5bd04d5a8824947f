#pragma once

#include <cstdio>
#include <string>

namespace kelp::helper {

// Set once from --silence before any command runs; hides tips and the
// progress bar, never a command's own result.
extern bool Silence;

// Set by a command whose standard output belongs to another program (exec):
// its tips then go to standard error.
extern bool TipsOnStderr;

// Prints one progress line on standard output unless Silence is set. A line
// feed is added when the format does not end with one.
void Tipf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes text to out and flushes it; false when that failed. On standard
// output a write that fails, or would have to wait because the reader is
// not reading, stops every later write there too: a closed or full output
// ends the tips and the bar, never the run.
bool ConsoleWrite(std::FILE* out, const std::string& text);

// Prints one line of advice on standard error unless Silence is set: for a
// result whose standard output must stay as it is (an empty list).
void NoteLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints one warning line, "warning: " and the message, on standard error
// unless Silence is set: for what a run goes on despite.
void WarnLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kelp::helper
