// kelp.exe's entry: wmain, so the arguments arrive in UTF-16 whatever the
// code page, and leave as UTF-8.
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/kelp/main_app.hpp"
#include "core/platform/console.hpp"

int wmain(int argc, wchar_t** argv) {
  kelp::platform::PrepareConsole();
  // Double-clicked in Explorer, a console tool would flash and vanish.
  if (kelp::platform::StartedFromDesktop()) {
    std::fputs("This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n", stderr);
    kelp::platform::Pause(5);
    return 1;
  }
  std::vector<std::string> args = kelp::platform::Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return kelp::cmd::Main(argc, pointers.data());
}
