/*
 * Carries out the file operations with POSIX descriptor calls. Open turns kelp's flags into system
 * flags and yields a File that owns the descriptor, on which the methods then work. Each failed
 * call passes errno to SystemError, which adds the path and the code from CodeOf. Positioned reads
 * and writes use pread and pwrite, so they neither use nor move the position that Read, WriteAll
 * and Seek share.
 */
#include "core/platform/file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "core/platform/posix_support.hpp"

namespace kelp::platform {

using errorx::Result;
using errorx::Status;

// kReadOnly is 0 and cannot be tested for, so it is what remains when neither writing flag is set;
// kReadWrite wins over kWriteOnly. O_CLOEXEC keeps the descriptor from leaking into a program
// started with exec.
int PosixOpenFlags(OpenFlags flags) {
  int out = O_CLOEXEC | ((flags & kReadWrite) != 0 ? O_RDWR : (flags & kWriteOnly) != 0 ? O_WRONLY : O_RDONLY);
  if ((flags & kCreate) != 0) out |= O_CREAT;
  if ((flags & kTruncate) != 0) out |= O_TRUNC;
  if ((flags & kExclusive) != 0) out |= O_EXCL;
  if ((flags & kNoFollow) != 0) out |= O_NOFOLLOW;
  if ((flags & kAppend) != 0) out |= O_APPEND;
  if ((flags & kNoWait) != 0) out |= O_NONBLOCK;
  return out;
}

// An entry that is no file, directory or link, such as a FIFO, keeps the type FileInfo starts
// with.
FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode))
    info.type = FileType::kFile;
  else if (S_ISDIR(st.st_mode))
    info.type = FileType::kDirectory;
  else if (S_ISLNK(st.st_mode))
    info.type = FileType::kLink;
  info.size = static_cast<uint64_t>(st.st_size);
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky:
  // 0100644 becomes 0644.
  info.mode = static_cast<Mode>(st.st_mode & 07777);
  info.modified = static_cast<int64_t>(st.st_mtime);
  info.owner = static_cast<uint32_t>(st.st_uid);
  info.volume = static_cast<uint64_t>(st.st_dev);
  // An inode number is unique only within its device, so file_id identifies a file only together
  // with volume.
  info.file_id = static_cast<uint64_t>(st.st_ino);
  return info;
}

errorx::Code CodeOf(int err) {
  switch (err) {
    case ENOENT: return errorx::Code::kNotFound;
    case EEXIST:
    case ENOTEMPTY: return errorx::Code::kExists;
    case EACCES:
    case EPERM:
    case EROFS: return errorx::Code::kRefused;
    case ENOTDIR:
    // On Linux, opening a symbolic link with O_NOFOLLOW fails with ELOOP, which gives kNoFollow
    // its promised code.
    case ELOOP: return errorx::Code::kNotDirectory;
    default: return errorx::Code::kFailed;
  }
}

errorx::Error SystemError(const char* what, const std::string& path, int err) {
  return errorx::Error(std::string(what) + " " + path + ": " + std::strerror(err), CodeOf(err));
}

void File::Close() {
  if (is_open()) ::close(Descriptor(handle_));
  handle_ = kNoHandle;
}

Status File::CloseChecked() {
  // Ownership ends before the close, so a failed close is not repeated by the destructor on a
  // number that may already belong to another file.
  const NativeHandle handle = Release();
  if (handle != kNoHandle && ::close(Descriptor(handle)) != 0) return SystemError("close", path_, errno);
  return {};
}

Result<size_t> File::Read(void* data, size_t size) {
  const ssize_t n = RetryInterrupted([&] { return ::read(Descriptor(handle_), data, size); });
  if (n < 0) return SystemError("read", path_, errno);
  return static_cast<size_t>(n);
}

Result<size_t> File::ReadAt(void* data, size_t size, uint64_t offset) const {
  const ssize_t n =
      RetryInterrupted([&] { return ::pread(Descriptor(handle_), data, size, static_cast<off_t>(offset)); });
  if (n < 0) return SystemError("read", path_, errno);
  return static_cast<size_t>(n);
}

Result<size_t> File::ReadAtAnyPosition(void* data, size_t size, uint64_t offset) const {
  return ReadAt(data, size, offset);
}

// A short write moves p on and shrinks size: if 4 of 10 bytes are taken, the next call writes the
// last 6. After an error, the part already written stays in the file.
Status File::WriteAll(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = RetryInterrupted([&] { return ::write(Descriptor(handle_), p, size); });
    if (n < 0) return SystemError("write", path_, errno);
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Status File::WriteAllAt(const void* data, size_t size, uint64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n =
        RetryInterrupted([&] { return ::pwrite(Descriptor(handle_), p, size, static_cast<off_t>(offset)); });
    if (n < 0) return SystemError("write", path_, errno);
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

// Bytes is laid out as iovec, so the parts go to the system as they are.
static_assert(sizeof(Bytes) == sizeof(iovec) && offsetof(Bytes, data) == offsetof(iovec, iov_base) &&
              offsetof(Bytes, size) == offsetof(iovec, iov_len));

// Each round drops the parts written whole and finishes a cut one. With parts of 4, 6 and 5 bytes
// at offset 100 and 7 bytes taken, the first part goes, left is 3, the second part's last 3 bytes
// are written at 107, and the third part starts at 110.
Status File::WriteAllAt(std::span<const Bytes> parts, uint64_t offset) {
  while (!parts.empty()) {
    const auto* vector = reinterpret_cast<const iovec*>(parts.data());
    // The system refuses a call with more than IOV_MAX parts, so longer lists take several rounds.
    const int count = static_cast<int>(std::min<size_t>(parts.size(), IOV_MAX));
    const ssize_t n =
        RetryInterrupted([&] { return ::pwritev(Descriptor(handle_), vector, count, static_cast<off_t>(offset)); });
    if (n < 0) return SystemError("write", path_, errno);
    offset += static_cast<uint64_t>(n);
    auto left = static_cast<size_t>(n);
    // With left at 0 this still drops empty parts, so they cannot keep the outer loop running.
    while (!parts.empty() && left >= parts.front().size) {
      left -= parts.front().size;
      parts = parts.subspan(1);
    }
    if (parts.empty()) break;
    // Nothing was written though data remains, and trying again might never end. A successful call
    // sets no errno, hence the explicit EIO.
    if (left == 0 && n == 0) return SystemError("write", path_, EIO);
    if (left == 0) continue;
    // A short write stopped inside a part: its rest goes on its own.
    const Bytes& cut = parts.front();
    KELP_TRY(WriteAllAt(static_cast<const char*>(cut.data) + left, cut.size - left, offset));
    offset += cut.size - left;
    parts = parts.subspan(1);
  }
  return {};
}

Status File::Seek(uint64_t offset) {
  if (::lseek(Descriptor(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) return SystemError("seek", path_, errno);
  return {};
}

Status File::Truncate(uint64_t size) {
  if (RetryInterrupted([&] { return ::ftruncate(Descriptor(handle_), static_cast<off_t>(size)); }) != 0)
    return SystemError("truncate", path_, errno);
  return {};
}

Status File::Sync() {
  if (::fsync(Descriptor(handle_)) != 0) return SystemError("sync", path_, errno);
  return {};
}

// fchmod sets the bits exactly, whereas the mode given to Open is narrowed by the umask.
Status File::SetMode(Mode mode) {
  if (::fchmod(Descriptor(handle_), static_cast<mode_t>(mode)) != 0) return SystemError("chmod", path_, errno);
  return {};
}

Status File::Touch() {
  // Null times set the access time to now as well.
  if (::futimens(Descriptor(handle_), nullptr) != 0) return SystemError("touch", path_, errno);
  return {};
}

Result<File> Open(const std::string& path, OpenFlags flags, Mode mode) {
  // Opening a FIFO can wait for its other end, and a signal may interrupt that wait.
  const int fd =
      RetryInterrupted([&] { return ::open(path.c_str(), PosixOpenFlags(flags), static_cast<mode_t>(mode)); });
  if (fd < 0) return SystemError("open", path, errno);
  return File(fd, path);
}

}  // namespace kelp::platform
