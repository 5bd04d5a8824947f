#pragma once

#include <string>

#include "core/platform/file.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::helper {

// An advisory lock on a lock file that is never renamed. The kernel
// drops it when the process dies, so a killed run never leaves it held.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept = default;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;

  // Waits until the lock on `path` (created when missing) is held.
  static errorx::Result<FileLock> Acquire(const std::string& path);
  // The same, shared with other readers: for a run that only reads what
  // the exclusive holders change, and must not see a change half-made.
  static errorx::Result<FileLock> AcquireShared(const std::string& path);

 private:
  explicit FileLock(platform::File file) : file_(std::move(file)) {}
  platform::File file_;
};

// Runs work on the record that read gives while holding the lock at
// lock_path, so that no other run changes the file in between.
template <typename Read, typename Work>
errorx::Status WithLocked(const std::string& lock_path, Read&& read, Work&& work) {
  KELP_TRY_ASSIGN(lock, FileLock::Acquire(lock_path));
  KELP_TRY_ASSIGN(record, read());
  return work(*record);
}

// Lock, read, change, write: the one way a shared settings or records file
// is updated, so that two runs never lose each other's change. A failed
// change writes nothing.
template <typename Read, typename Change, typename Write>
errorx::Status LockedUpdate(const std::string& lock_path, Read&& read, Change&& change, Write&& write) {
  return WithLocked(lock_path, read, [&](auto& record) -> errorx::Status {
    KELP_TRY(change(record));
    return write(record);
  });
}

}  // namespace kelp::helper
