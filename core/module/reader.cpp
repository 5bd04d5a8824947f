#include "core/module/reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelp::extract {

using errorx::Plainf;
using errorx::Result;

Result<size_t> FdReader::Read(void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Plainf("read %s: %s", name_.c_str(), std::strerror(errno));
  }
}

Result<size_t> FdReader::ReadAt(void* buffer, size_t size, off_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer, size, offset);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Plainf("read %s: %s", name_.c_str(), std::strerror(errno));
  }
}

Result<off_t> FdReader::Seek(off_t offset, int whence) {
  const off_t position = ::lseek(fd_, offset, whence);
  if (position < 0) return Plainf("seek %s: %s", name_.c_str(), std::strerror(errno));
  return position;
}

}  // namespace kelp::extract
