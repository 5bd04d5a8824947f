#pragma once

#include <string>
#include <vector>

// The start of kelp.exe: what a Windows program must do before it reads its
// arguments or writes a byte. Windows only; on POSIX the runtime does it all.
namespace kelp::platform {

// wmain's UTF-16 arguments as UTF-8, the encoding of every text inside kelp.
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv);

// Standard output and error take bytes as written (no "\n" to "\r\n", which
// would put a carriage return into every line that a shell evaluates), and
// the console shows them as UTF-8, with VT sequences where the console
// accepts them (the progress bar needs none).
void PrepareConsole();

// True when the desktop shell (explorer.exe) started this process, as a
// double click in Explorer does; false for every other parent, and when the
// parent cannot be found.
bool StartedFromDesktop();

// Waits the given seconds.
void Pause(int seconds);

}  // namespace kelp::platform
