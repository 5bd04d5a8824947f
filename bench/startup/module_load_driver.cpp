// Times the steps of a network command's start in one fresh process, as
// kelp's loader takes them: the module image copied into a memory file,
// dlopen of that file, and libcurl's global initialisation, which the first
// request makes. A process loads the module once, so each run is one sample.
//
// Usage: kelp_module_load_driver IMAGE [lazy|now] [gnutls]
//   lazy (default) or now: the binding dlopen is asked for;
//   gnutls: let GnuTLS's constructor run at load, as before kelp deferred it.
// Prints: copy_us load_us init_us
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double Micros(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s IMAGE [lazy|now] [gnutls]\n", argv[0]);
    return 2;
  }
  bool now = false, gnutls = false;
  for (int i = 2; i < argc; ++i) {
    now = now || std::strcmp(argv[i], "now") == 0;
    gnutls = gnutls || std::strcmp(argv[i], "gnutls") == 0;
  }
  const int image = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (image < 0 || ::fstat(image, &info) != 0) {
    std::perror(argv[1]);
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  int fd = ::memfd_create("libkelp_net.so", MFD_CLOEXEC | 0x0010U);
  if (fd < 0) fd = ::memfd_create("libkelp_net.so", MFD_CLOEXEC);
  off_t offset = 0;
  for (size_t left = static_cast<size_t>(info.st_size); left > 0;) {
    const ssize_t n = ::sendfile(fd, image, &offset, left);
    if (n <= 0) {
      std::perror("sendfile");
      return 1;
    }
    left -= static_cast<size_t>(n);
  }
  const auto copied = std::chrono::steady_clock::now();

  if (!gnutls) ::setenv("GNUTLS_NO_IMPLICIT_INIT", "1", 1);
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = ::dlopen(path.c_str(), (now ? RTLD_NOW : RTLD_LAZY) | RTLD_LOCAL);
  if (!gnutls) ::unsetenv("GNUTLS_NO_IMPLICIT_INIT");
  const auto loaded = std::chrono::steady_clock::now();
  if (module == nullptr) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 1;
  }

  // The module's own libcurl, found through its dependencies.
  using GlobalInit = int (*)(long);
  auto init = reinterpret_cast<GlobalInit>(::dlsym(module, "curl_global_init"));
  if (init == nullptr || init(3 /* CURL_GLOBAL_DEFAULT */) != 0) {
    std::fprintf(stderr, "curl_global_init failed\n");
    return 1;
  }
  const auto ready = std::chrono::steady_clock::now();
  std::printf("%.1f %.1f %.1f\n", Micros(start, copied), Micros(copied, loaded), Micros(loaded, ready));
  return 0;
}
