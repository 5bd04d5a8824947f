#pragma once

#include <string>

#include "pkg/errorx/result.hpp"

namespace kelp {

// An exclusive advisory lock on a lock file that is never renamed. The kernel
// drops it when the process dies, so a killed run never leaves it held.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

  // Waits until the lock on `path` (created when missing) is held.
  static errorx::Result<FileLock> Acquire(const std::string& path);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace kelp
