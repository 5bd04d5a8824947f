// Writes the files that `cmake --install` puts in place, from the command
// table: the man page and the completion scripts.
// Usage: kelp_generate DIR
#include <cstdio>
#include <string>

#include "cmd/kelp/completion.hpp"
#include "cmd/kelp/man_page.hpp"

namespace {

bool Write(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool written = std::fputs(text.c_str(), file) >= 0;
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelp_generate DIR\n");
    return 1;
  }
  const std::string dir = argv[1];
  using namespace kelp::cmd;
  const bool ok = Write(dir + "/kelp.1", ManPage()) && Write(dir + "/kelp.bash", BashCompletion(true)) &&
                  Write(dir + "/_kelp", ZshCompletion(true)) && Write(dir + "/kelp.fish", FishCompletion(true));
  return ok ? 0 : 1;
}
