#pragma once

#include <cstdio>

// The terminal kelp's output may go to.
namespace kelp::platform {

// True when out is a terminal.
bool IsTerminal(std::FILE* out);

// The terminal's width in columns; 0 when out is no terminal or it does not say.
int TerminalColumns(std::FILE* out);

// True when a short write to out would not block now (a pipe with room, a
// file, a terminal); false for a full pipe or one whose reader is gone.
bool WritableNow(std::FILE* out);

}  // namespace kelp::platform
