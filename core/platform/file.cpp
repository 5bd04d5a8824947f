#include "core/platform/file.hpp"

#include <cstring>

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

NativeHandle File::Release() {
  const NativeHandle handle = handle_;
  handle_ = kNoHandle;
  return handle;
}

Result<std::string> File::ReadAll() {
  std::string out;
  char buffer[65536];
  for (;;) {
    auto n = Read(buffer, sizeof buffer);
    if (!n.ok()) return n.error();
    if (*n == 0) return out;
    out.append(buffer, *n);
  }
}

}  // namespace kelp::platform
