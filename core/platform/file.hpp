#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "pkg/errorx/result.hpp"

// An open file and the ways kelp opens one. Paths are UTF-8; errors name the
// path and the system's reason, and carry a code where a caller acts on it
// (kNotFound, kExists, kRefused, kNotDirectory).
namespace kelp::platform {

// The system's handle of an open file: a descriptor on POSIX, a HANDLE on
// Windows. Wide enough for both, so no caller needs to know which.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// Permission bits of what kelp creates; Windows has none and ignores them.
using Mode = std::uint32_t;
inline constexpr Mode kDirMode = 0755;
inline constexpr Mode kFileMode = 0644;

// How a file is opened; combine with |.
enum OpenFlag : unsigned {
  kReadOnly = 0,        // reading only
  kReadWrite = 1 << 0,  // reading and writing
  kCreate = 1 << 1,     // made when missing, with the mode given
  kTruncate = 1 << 2,   // emptied
  kExclusive = 1 << 3,  // with kCreate: fails with kExists when it exists
  kNoFollow = 1 << 4,   // fails with kNotDirectory when the last element is a symbolic link
  kAppend = 1 << 5,     // every write goes to the end
  kNoWait = 1 << 6,     // a FIFO or device opens at once instead of waiting for its other end
  kWriteOnly = 1 << 7,  // writing only: a file whose bits deny reading can still be replaced
};
using OpenFlags = unsigned;

// Bytes to write, one of several that follow one another in the file.
struct Bytes {
  const void* data;
  size_t size;
};

// An open file with the path it was opened by, closed on destruction.
class File {
 public:
  File() = default;
  File(NativeHandle handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  NativeHandle handle() const { return handle_; }
  const std::string& path() const { return path_; }
  bool is_open() const { return handle_ != kNoHandle; }

  // Reads up to size bytes at the current position; 0 at the end.
  errorx::Result<size_t> Read(void* data, size_t size);
  // Reads up to size bytes at offset, leaving the position alone; 0 at the end.
  errorx::Result<size_t> ReadAt(void* data, size_t size, uint64_t offset) const;
  // ReadAt for a file that is only ever read by offset while this runs: the
  // position may be left anywhere (Windows moves it with a positioned read,
  // and putting it back costs two system calls a read).
  errorx::Result<size_t> ReadAtAnyPosition(void* data, size_t size, uint64_t offset) const;
  // Reads everything from the current position to the end.
  errorx::Result<std::string> ReadAll();
  // Writes all of data at the current position, retrying short writes.
  errorx::Status WriteAll(const void* data, size_t size);
  // Writes all of data at offset, leaving the position alone.
  errorx::Status WriteAllAt(const void* data, size_t size, uint64_t offset);
  // Writes the parts one after another from offset, in as few calls as the
  // system allows, leaving the position alone.
  errorx::Status WriteAllAt(std::span<const Bytes> parts, uint64_t offset);
  // Moves the position to offset from the start.
  errorx::Status Seek(uint64_t offset);
  errorx::Status Rewind() { return Seek(0); }
  // Cuts or extends the file to size bytes.
  errorx::Status Truncate(uint64_t size);
  // Forces the content to the disk.
  errorx::Status Sync();
  errorx::Status SetMode(Mode mode);
  // Sets the modification time to now.
  errorx::Status Touch();

  void Close();
  // Closes and reports a failure of the close itself (a delayed write error).
  errorx::Status CloseChecked();
  // Gives up ownership of the handle without closing it.
  NativeHandle Release();

 private:
  friend class Dir;  // opens into a File that keeps its path

  NativeHandle handle_ = kNoHandle;
  std::string path_;
};

// Opens path; its parent must exist. `mode` applies when the file is made.
errorx::Result<File> Open(const std::string& path, OpenFlags flags, Mode mode = kFileMode);

// The system's text for an error number, for the few messages that quote a
// reason reported by a library rather than by this layer.
std::string ErrorText(int error_number);

}  // namespace kelp::platform
