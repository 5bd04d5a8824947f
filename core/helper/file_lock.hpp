#pragma once

#include <string>

#include "core/platform/file.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp {

// An exclusive advisory lock on a lock file that is never renamed. The kernel
// drops it when the process dies, so a killed run never leaves it held.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept = default;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;

  // Waits until the lock on `path` (created when missing) is held.
  static errorx::Result<FileLock> Acquire(const std::string& path);

 private:
  explicit FileLock(platform::File file) : file_(std::move(file)) {}
  platform::File file_;
};

}  // namespace kelp
