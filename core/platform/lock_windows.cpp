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

errorx::Status LockShared(const File& file) {
  if (!Lock(file, 0)) return SystemError("lock", file.path(), ::GetLastError());
  return {};
}

bool TryLockExclusive(const File& file) { return Lock(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY); }

namespace {

// A directory (no link), which LockFileEx refuses: its hold is a handle
// that denies others write access, and a run tells it by asking for that.
// Making entries in it, renaming and removing it all stay possible.
bool IsPlainDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

HANDLE OpenDirectory(const std::string& path, DWORD access, DWORD share) {
  return ::CreateFileW(WidePath(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

File HoldTemporary(const std::string& path) {
  if (IsPlainDirectory(path)) {
    const HANDLE handle = OpenDirectory(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    return handle == INVALID_HANDLE_VALUE ? File() : File(NativeOf(handle), path);
  }
  auto file = Open(path, kReadOnly | kNoFollow);
  if (!file.ok()) return {};
  (void)TryLockExclusive(*file);
  return std::move(*file);
}

bool TemporaryHeld(const std::string& path) {
  if (IsPlainDirectory(path)) {
    const HANDLE handle = OpenDirectory(path, FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle);
      return false;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
  }
  auto file = Open(path, kReadOnly | kNoFollow);
  return file.ok() && !TryLockExclusive(*file);
}

}  // namespace kelp::platform
