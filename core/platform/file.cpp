#include "core/platform/file.hpp"

#include <cstring>

#include "core/platform/dir.hpp"

// What an open file is on every system; the calls that differ are in the
// file_posix and file_windows halves.
namespace kelp::platform {

using errorx::Result;

std::string ErrorText(int error_number) { return std::strerror(error_number); }

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) { other.handle_ = kNoHandle; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = kNoHandle;
  }
  return *this;
}

File::~File() { Close(); }

// A directory's file named by its path below the directory's.
Result<File> Dir::OpenFile(const std::string& name, OpenFlags flags, Mode mode) const {
  File file(kNoHandle, Shown(name));
  KELP_TRY(OpenFile(name, flags, mode, file));
  return file;
}

NativeHandle File::Release() {
  const NativeHandle handle = handle_;
  handle_ = kNoHandle;
  return handle;
}

Result<std::string> File::ReadAll() {
  std::string out;
  char buffer[65536];
  for (;;) {
    KELP_TRY_ASSIGN(n, Read(buffer, sizeof buffer));
    if (*n == 0) return out;
    out.append(buffer, *n);
  }
}

}  // namespace kelp::platform
