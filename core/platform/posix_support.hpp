#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "core/platform/file.hpp"
#include "core/platform/paths.hpp"
#include "pkg/errorx/error.hpp"

// What the posix halves of the platform layer share; included by them only.
namespace kelp::platform {

inline int Descriptor(NativeHandle handle) { return static_cast<int>(handle); }

// The open(2) flags of OpenFlags, close-on-exec always.
int PosixOpenFlags(OpenFlags flags);

FileInfo InfoOf(const struct stat& st);

// "<what> <path>: <reason>" for the error number err, with the code a caller
// may act on.
errorx::Error SystemError(const char* what, const std::string& path, int err);

// The names in an open listing, without "." and ".."; errors name path.
errorx::Result<std::vector<std::string>> ReadNames(DIR* listing, const std::string& path);

// What differs between the systems that share the posix halves, written in
// each system's own half (memory_linux.cpp, ...).

// The mmap(2) flag that reads a whole mapping in at once; 0 where none does.
int PreloadMapFlag();
// Asks for huge pages behind data (size bytes, aligned to `alignment`) where
// the system has them and the alignment fits them; a hint only.
void AdviseHugePages(void* data, size_t size, size_t alignment);

// The code of an error number.
errorx::Code CodeOf(int err);

// Retries a call that a signal may interrupt.
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace kelp::platform
