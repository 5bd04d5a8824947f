#include "cmd/kelp/main_app.hpp"

#include <cstdio>

namespace kelp::cmd {

int Main(int, char**) {
  std::puts("kelp");
  return 0;
}

}  // namespace kelp::cmd
