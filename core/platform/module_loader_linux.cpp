#include "core/platform/module_loader.hpp"

#include "core/platform/environment.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kelp::platform {

using errorx::Plainf;
using errorx::Result;

namespace {

// Asks for an executable memory file where the kernel seals new ones against
// execution by default (vm.memfd_noexec = 1); older kernels refuse the flag.
constexpr unsigned kMemfdExec = 0x0010U;

Result<int> MemoryFile(const std::string& name) {
  int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | kMemfdExec);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd < 0) return Plainf("create a memory file for %s: %s", name.c_str(), std::strerror(errno));
  return fd;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

// Where the bytes lie in the executable's file, when they are part of its
// loaded image.
struct FilePart {
  std::span<const uint8_t> bytes;
  off_t offset = -1;
};

int FindInExecutable(dl_phdr_info* info, size_t, void* context) {
  auto* part = static_cast<FilePart*>(context);
  const auto begin = reinterpret_cast<uintptr_t>(part->bytes.data());
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + header.p_vaddr;
    if (header.p_type != PT_LOAD || begin < start || begin + part->bytes.size() > start + header.p_filesz) continue;
    part->offset = static_cast<off_t>(header.p_offset + (begin - start));
  }
  return 1;  // the executable is the first object
}

// Copies the image from the executable's file within the kernel: reading it
// through its mapping would fault it into this process, which counts
// towards an install's peak memory, and paging it out afterwards drops it
// from the page cache, so that the next run reads it from disk again.
bool CopyFromExecutable(int fd, std::span<const uint8_t> image) {
  FilePart part{image};
  ::dl_iterate_phdr(FindInExecutable, &part);
  if (part.offset < 0) return false;
  const int exe = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (exe < 0) return false;
  off_t offset = part.offset;
  size_t left = image.size();
  while (left > 0) {
    const ssize_t n = ::sendfile(fd, exe, &offset, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left -= static_cast<size_t>(n);
  }
  ::close(exe);
  if (left != 0) {
    // What was copied is written over from the start.
    (void)::ftruncate(fd, 0);
    (void)::lseek(fd, 0, SEEK_SET);
  }
  return left == 0;
}

// Copying the image by writing read it into this process's memory; its
// whole pages are handed back, since an install's peak memory is counted
// against a budget and nothing reads them again. Paging out keeps the bytes,
// unlike dropping them: the image may also be the caller's own memory.
// Kernels before 5.4 ignore the advice.
void ForgetPages(std::span<const uint8_t> bytes) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(bytes.data()) + page - 1) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes.data()) + bytes.size()) / page * page;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_PAGEOUT);
}

// Raises the soft file size limit for the copy of an image of `bytes`, and
// puts it back after: the rest of the run keeps to the user's limit.
class FileSizeRoom {
 public:
  FileSizeRoom() = default;
  FileSizeRoom(const FileSizeRoom&) = delete;
  FileSizeRoom& operator=(const FileSizeRoom&) = delete;
  ~FileSizeRoom() {
    if (raised_) ::setrlimit(RLIMIT_FSIZE, &saved_);
  }

  errorx::Status Make(size_t bytes, const std::string& name) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0 || saved_.rlim_cur == RLIM_INFINITY || saved_.rlim_cur >= bytes)
      return {};
    if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max < bytes)
      return Plainf("%s is %zu KiB, over the hard file size limit (ulimit -f) of %llu KiB", name.c_str(),
                    (bytes + 1023) / 1024, static_cast<unsigned long long>(saved_.rlim_max / 1024));
    rlimit room = saved_;
    room.rlim_cur = saved_.rlim_max;
    raised_ = ::setrlimit(RLIMIT_FSIZE, &room) == 0;
    return {};
  }

 private:
  rlimit saved_{};
  bool raised_ = false;
};

Result<int> CopyIntoMemoryFile(std::span<const uint8_t> image, const std::string& name) {
  FileSizeRoom room;
  KELP_TRY(room.Make(image.size(), name));
  KELP_TRY_ASSIGN(fd, MemoryFile(name));
  if (CopyFromExecutable(*fd, image)) return fd;
  if (!WriteAll(*fd, image)) {
    const int error = errno;
    ::close(*fd);
    return Plainf("write %s to a memory file: %s%s", name.c_str(), std::strerror(error),
                  error == EFBIG ? " (the file size limit, ulimit -f)" : "");
  }
  ForgetPages(image);
  return fd;
}

}  // namespace

Result<void*> Module::Symbol(const char* name) const {
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) return Plainf("no entry %s", name);
  return address;
}

namespace {

// libcurl's libraries hold GnuTLS (through librtmp, for rtmp URLs, which kelp
// never fetches), whose constructor reads its settings and builds its ASN.1
// trees at load: some 6 % of the load's instructions. Its own switch defers
// that to gnutls_global_init, which librtmp calls before any use. A value
// the user set stays as it is.
class DeferredGnutlsInit {
 public:
  DeferredGnutlsInit() : set_(GetEnv(kName) == nullptr) {
    if (set_) SetEnv(kName, "1");
  }
  ~DeferredGnutlsInit() {
    if (set_) UnsetEnv(kName);
  }
  DeferredGnutlsInit(const DeferredGnutlsInit&) = delete;
  DeferredGnutlsInit& operator=(const DeferredGnutlsInit&) = delete;

 private:
  static constexpr const char* kName = "GNUTLS_NO_IMPLICIT_INIT";
  bool set_;
};

}  // namespace

Result<Module> LoadModuleFile(const std::string& path) {
  const DeferredGnutlsInit deferred;
  void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return errorx::Error(::dlerror());
  return Module(handle);
}

// The loader takes a path only, so the image is written to a memory file and
// opened through /proc/self/fd. No other path is tried: a module file found
// anywhere else could be anyone's. The descriptor of a loaded module stays
// open, as the module is never unloaded: the loader knows a module by its
// path, and would hand this one to a later image under a reused number.
Result<Module> LoadModuleImage(std::span<const uint8_t> image, const std::string& name) {
  if (::access("/proc/self/fd", F_OK) != 0)
    return Plainf("%s is loaded through /proc/self/fd, and /proc is not mounted", name.c_str());
  KELP_TRY_ASSIGN(fd, CopyIntoMemoryFile(image, name));
  const std::string path = "/proc/self/fd/" + std::to_string(*fd);
  auto module = LoadModuleFile(path);
  if (module.ok()) return module;
  ::close(*fd);
  // The loader names the memory file by its descriptor; the name says more.
  std::string message = module.error().Text();
  if (message.rfind(path + ":", 0) == 0) message = name + message.substr(path.size());
  return errorx::Error(message);
}

// glibc says "<library>: cannot open shared object file: <reason>", the
// library being the one that failed, the module itself or a dependency.
std::string MissingLibrary(const std::string& loader_message) {
  const size_t marker = loader_message.find(": cannot open shared object file");
  if (marker == std::string::npos) return "";
  const size_t start = loader_message.rfind(' ', marker);
  const std::string library = loader_message.substr(start == std::string::npos ? 0 : start + 1,
                                                    marker - (start == std::string::npos ? 0 : start + 1));
  // The loader names it by the path it tried; the file name is the news.
  const size_t slash = library.find_last_of('/');
  return slash == std::string::npos ? library : library.substr(slash + 1);
}

}  // namespace kelp::platform
