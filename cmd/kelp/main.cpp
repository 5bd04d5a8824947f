#include <csignal>

#include "cmd/kelp/main_app.hpp"

int main(int argc, char** argv) {
  // A write past the file size limit (ulimit -f) would kill the process with
  // SIGXFSZ, leaving no word of what failed; ignored, the write fails with
  // EFBIG and the error names the file.
  std::signal(SIGXFSZ, SIG_IGN);
  return kelp::cmd::Main(argc, argv);
}
