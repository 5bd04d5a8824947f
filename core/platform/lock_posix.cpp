#include "core/platform/lock.hpp"

#include <sys/file.h>

#include "core/platform/posix_support.hpp"

namespace kelp::platform {

// flock rather than fcntl locks: those belong to the process, so closing any
// descriptor of the file would drop them, and a second open of this run
// could not tell that the first holds the lock.
errorx::Status LockExclusive(const File& file) {
  if (RetryInterrupted([&] { return ::flock(Descriptor(file.handle()), LOCK_EX); }) != 0)
    return SystemError("lock", file.path(), errno);
  return {};
}

errorx::Status LockShared(const File& file) {
  if (RetryInterrupted([&] { return ::flock(Descriptor(file.handle()), LOCK_SH); }) != 0)
    return SystemError("lock", file.path(), errno);
  return {};
}

bool TryLockExclusive(const File& file) { return ::flock(Descriptor(file.handle()), LOCK_EX | LOCK_NB) == 0; }

// flock holds directories as it holds files.
File HoldTemporary(const std::string& path) {
  auto file = Open(path, kReadOnly | kNoFollow);
  if (!file.ok()) return {};
  (void)TryLockExclusive(*file);
  return std::move(*file);
}

bool TemporaryHeld(const std::string& path) {
  auto file = Open(path, kReadOnly | kNoFollow);
  return file.ok() && !TryLockExclusive(*file);
}

}  // namespace kelp::platform
