#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "pkg/errorx/result.hpp"

namespace kelp {

// Open modes of the design, as POSIX flags.
inline constexpr int kOpenRead = 02 | 0100;           // read-write, create
inline constexpr int kOpenWrite = 02 | 0100 | 01000;  // read-write, create, truncate
inline constexpr mode_t kDefaultMode = 0755;

// An open file descriptor with the path it was opened by; closed on destruction.
class File {
 public:
  File() = default;
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool is_open() const { return fd_ >= 0; }

  // Reads everything from the current position to the end.
  errorx::Result<std::string> ReadAll();
  // Writes all of data, retrying short writes.
  errorx::Status WriteAll(const void* data, size_t size);
  errorx::Status Rewind();
  void Close();
  // Gives up ownership of the descriptor without closing it.
  int Release();
  // Closes and reports a failure of the close itself (a delayed write error).
  errorx::Status CloseChecked();

 private:
  int fd_ = -1;
  std::string path_;
};

// Opens path with the given flags after creating its missing parent
// directories with bits 0755; `mode` applies when the file is created.
errorx::Result<File> OpenFile(const std::string& path, int flags, mode_t mode);

// Reads the whole file at path, opened read-only with extra_flags added
// (O_NOFOLLOW); nullopt when it does not exist.
errorx::Result<std::optional<std::string>> ReadIfExists(const std::string& path, int extra_flags);

// Creates path empty with its missing parents, for a reader that finds it
// missing. A file system that refuses (read-only, no permission) is no
// error: the reader goes on without the file.
errorx::Status CreateEmptyUnlessRefused(const std::string& path, mode_t mode, int extra_flags);

// Creates a directory and its missing parents; an existing one is no error.
errorx::Status MakeDirs(const std::string& path, mode_t mode);

// Replaces path with contents atomically: a unique temporary file in the same
// directory, 0600 until complete and held while written, is flushed and
// renamed over the target, and the directory synced, so a failure leaves
// the old file whole.
errorx::Status WriteFileAtomic(const std::string& path, const std::string& contents, mode_t mode);

// Creates a file with a unique name beginning ".<base>.tmp-" in dir (made
// when missing), for content that gets its final name only once complete.
errorx::Result<File> CreateTempFile(const std::string& dir, const std::string& base);

// Renames a complete temporary file to final_path; the returned File is the
// same open descriptor under its new path. The data is not forced to disk:
// callers keep files whose content they check before use (a digest).
errorx::Result<File> CommitTempFile(File file, const std::string& final_path);

// Creates a directory with a unique name beginning ".<base>.tmp-" in parent,
// with bits 0755, for a tree that gets its final name only once complete.
errorx::Result<std::string> CreateTempDir(const std::string& parent, const std::string& base);

// True when path exists; an error for any failure other than non-existence.
errorx::Result<bool> PathExists(const std::string& path);

// Removes a file or a whole tree below the directory that holds it, never
// following a symbolic link (RemoveBelow); a missing path counts as removed.
errorx::Status RemoveAll(const std::string& path);

// The text of errno, for messages that name what failed.
std::string ErrnoText(int err);

}  // namespace kelp
