#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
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
