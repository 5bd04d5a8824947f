#include "core/platform/file.hpp"

#include <cstdint>
#include <mutex>

#include "core/platform/windows_support.hpp"

namespace kelp::platform {

using errorx::Result;
using errorx::Status;

errorx::Code CodeOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return errorx::Code::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY: return errorx::Code::kExists;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_SHARING_VIOLATION: return errorx::Code::kRefused;
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME: return errorx::Code::kNotDirectory;
    default: return errorx::Code::kFailed;
  }
}

namespace {

// Windows says "path not found" where a path element is a file; POSIX says
// ENOTDIR, and callers act on that difference (a parent that is a file is
// in the way, a missing one is not).
bool ParentIsAFile(const std::string& path) {
  std::string parent = path;
  for (;;) {
    const size_t slash = parent.find_last_of("/\\");
    if (slash == std::string::npos || slash == 0) return false;
    parent.resize(slash);
    const DWORD attributes = ::GetFileAttributesW(WidePath(parent).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
}

}  // namespace

errorx::Error SystemError(const char* what, const std::string& path, DWORD error) {
  errorx::Code code = CodeOf(error);
  if (error == ERROR_PATH_NOT_FOUND && ParentIsAFile(path)) code = errorx::Code::kNotDirectory;
  return errorx::Error(std::string(what) + " " + ShownPath(path) + ": " + SystemMessage(error), code);
}

void File::Close() {
  if (is_open()) ::CloseHandle(HandleOf(handle_));
  handle_ = kNoHandle;
}

Status File::CloseChecked() {
  const NativeHandle handle = Release();
  if (handle != kNoHandle && !::CloseHandle(HandleOf(handle))) return SystemError("close", path_, ::GetLastError());
  return {};
}

namespace {

// ReadFile and WriteFile take a DWORD count.
DWORD Piece(size_t size) { return size > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(size); }

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// A positioned call on a synchronous handle moves its file pointer too,
// and another thread may be writing at that pointer (the download's digest
// is read back while the download is written). So every call that uses or
// moves the pointer holds the handle's lock, and a positioned call puts the
// pointer back before letting go. (A second handle of its own would need
// ReOpenFile, which Wine cannot do for a file renamed while open.)
std::mutex& PositionLock(HANDLE handle) {
  static std::mutex locks[64];
  return locks[(reinterpret_cast<uintptr_t>(handle) >> 2) % 64];
}

class KeepPosition {
 public:
  explicit KeepPosition(HANDLE handle) : handle_(handle), lock_(PositionLock(handle)) {
    ::SetFilePointerEx(handle_, LARGE_INTEGER{}, &position_, FILE_CURRENT);
  }
  ~KeepPosition() { ::SetFilePointerEx(handle_, position_, nullptr, FILE_BEGIN); }
  KeepPosition(const KeepPosition&) = delete;
  KeepPosition& operator=(const KeepPosition&) = delete;

 private:
  HANDLE handle_;
  std::lock_guard<std::mutex> lock_;
  LARGE_INTEGER position_ = {};
};

}  // namespace

Result<size_t> File::Read(void* data, size_t size) {
  std::lock_guard<std::mutex> lock(PositionLock(HandleOf(handle_)));
  DWORD got = 0;
  if (!::ReadFile(HandleOf(handle_), data, Piece(size), &got, nullptr)) {
    const DWORD error = ::GetLastError();
    // The writer of a pipe closed it: the end of the data, not a failure.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return size_t{0};
    return SystemError("read", path_, error);
  }
  return static_cast<size_t>(got);
}

Result<size_t> File::ReadAt(void* data, size_t size, uint64_t offset) const {
  KeepPosition keep(HandleOf(handle_));
  return ReadAtAnyPosition(data, size, offset);
}

Result<size_t> File::ReadAtAnyPosition(void* data, size_t size, uint64_t offset) const {
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  if (!::ReadFile(HandleOf(handle_), data, Piece(size), &got, &at)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF) return size_t{0};
    return SystemError("read", path_, error);
  }
  return static_cast<size_t>(got);
}

Status File::WriteAll(const void* data, size_t size) {
  std::lock_guard<std::mutex> lock(PositionLock(HandleOf(handle_)));
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD put = 0;
    if (!::WriteFile(HandleOf(handle_), p, Piece(size), &put, nullptr))
      return SystemError("write", path_, ::GetLastError());
    p += put;
    size -= put;
  }
  return {};
}

Status File::WriteAllAt(const void* data, size_t size, uint64_t offset) {
  KeepPosition keep(HandleOf(handle_));
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    OVERLAPPED at = At(offset);
    DWORD put = 0;
    if (!::WriteFile(HandleOf(handle_), p, Piece(size), &put, &at))
      return SystemError("write", path_, ::GetLastError());
    p += put;
    size -= put;
    offset += put;
  }
  return {};
}

// WriteFileGather takes only whole pages of a file opened unbuffered, so
// each part is a positioned write of its own.
Status File::WriteAllAt(std::span<const Bytes> parts, uint64_t offset) {
  for (const Bytes& part : parts) {
    KELP_TRY(WriteAllAt(part.data, part.size, offset));
    offset += part.size;
  }
  return {};
}

Status File::Seek(uint64_t offset) {
  std::lock_guard<std::mutex> lock(PositionLock(HandleOf(handle_)));
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(HandleOf(handle_), to, nullptr, FILE_BEGIN))
    return SystemError("seek", path_, ::GetLastError());
  return {};
}

Status File::Truncate(uint64_t size) {
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(HandleOf(handle_), FileEndOfFileInfo, &end, sizeof end))
    return SystemError("truncate", path_, ::GetLastError());
  return {};
}

Status File::Sync() {
  if (!::FlushFileBuffers(HandleOf(handle_))) return SystemError("sync", path_, ::GetLastError());
  return {};
}

// Windows has no permission bits: files kelp makes inherit the ACL of their
// directory, which is what users there expect.
Status File::SetMode(Mode) { return {}; }

Status File::Touch() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  if (!::SetFileTime(HandleOf(handle_), nullptr, nullptr, &now)) return SystemError("touch", path_, ::GetLastError());
  return {};
}

namespace {

DWORD Disposition(OpenFlags flags) {
  const bool create = (flags & kCreate) != 0;
  const bool truncate = (flags & kTruncate) != 0;
  if (create && (flags & kExclusive) != 0) return CREATE_NEW;
  if (create) return truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
  return truncate ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

// Append access without write access: every write goes to the end.
DWORD Access(OpenFlags flags) {
  if ((flags & kAppend) != 0) return GENERIC_READ | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES;
  if ((flags & kWriteOnly) != 0) return GENERIC_WRITE;
  return (flags & kReadWrite) != 0 ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
}

}  // namespace

// Every sharing mode: another kelp may read a file while this one writes
// it, and a file open here may still be renamed or removed, as on POSIX.
// Directories open too (FILE_FLAG_BACKUP_SEMANTICS), for SyncDir and locks.
Result<File> Open(const std::string& path, OpenFlags flags, Mode) {
  DWORD attributes = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;
  if ((flags & kNoFollow) != 0) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = INVALID_HANDLE_VALUE;
  const DWORD error = RetryShared([&] {
    handle =
        ::CreateFileW(WidePath(path).c_str(), Access(flags), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, Disposition(flags), attributes, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  if (handle == INVALID_HANDLE_VALUE) return SystemError("open", path, error);
  File file(NativeOf(handle), path);
  if ((flags & kNoFollow) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(tag.ReparseTag))
      return errorx::Error("open " + ShownPath(path) + ": is a symbolic link", errorx::Code::kNotDirectory);
  }
  return file;
}

}  // namespace kelp::platform
