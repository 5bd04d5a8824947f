// Unpacks ARCHIVE into DIR through the network module's C interface, as the
// install command does, so the benchmark times exactly kelp's extraction.
//   extract_driver MODULE ARCHIVE DIR
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/module/net_abi.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: extract_driver MODULE ARCHIVE DIR\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<kelp_net_entry>(dlsym(module, KELP_NET_ENTRY));
  const kelp_net_api* api = entry != nullptr ? entry() : nullptr;
  if (api == nullptr || api->abi_version != KELP_NET_ABI_VERSION) {
    std::fprintf(stderr, "%s: not a usable module\n", argv[1]);
    return 1;
  }
  const int fd = open(argv[2], O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  char* error = nullptr;
  if (api->extract(fd, argv[2], argv[3], 0, &error) != 0) {
    std::fprintf(stderr, "%s\n", error);
    std::free(error);
    return 1;
  }
  close(fd);
  return 0;
}
