#include "core/platform/lock.hpp"

#include "core/platform/windows_support.hpp"

// LockFileEx on the first byte: held per handle, so a second open of this run
// sees the first one's lock, as flock does, and Windows drops it when the
// handle closes or the process dies. The range lies past any content: the
// lock files are empty, and a byte range lock also blocks other handles'
// reads of that range.
namespace kelp::platform {

namespace {

constexpr DWORD kLockOffsetHigh = 0x80000000;

bool Lock(const File& file, DWORD flags) {
  OVERLAPPED at = {};
  at.OffsetHigh = kLockOffsetHigh;
  return ::LockFileEx(HandleOf(file.handle()), flags, 0, 1, 0, &at) != 0;
}

}  // namespace

errorx::Status LockExclusive(const File& file) {
  if (!Lock(file, LOCKFILE_EXCLUSIVE_LOCK)) return SystemError("lock", file.path(), ::GetLastError());
  return {};
}

bool TryLockExclusive(const File& file) { return Lock(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY); }

}  // namespace kelp::platform
