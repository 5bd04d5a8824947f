#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/platform.hpp"
#include "core/platform/file.hpp"
#include "pkg/errorx/result.hpp"

// Operations on paths of the file system. A missing path is an error with
// the code kNotFound; a parent that is no directory has kNotDirectory.
namespace kelp::platform {

enum class FileType { kFile, kDirectory, kLink, kOther };

struct FileInfo {
  FileType type = FileType::kOther;
  uint64_t size = 0;
  Mode mode = 0;         // permission bits; 0 where the system has none
  int64_t modified = 0;  // seconds since the epoch
  uint32_t owner = 0;    // the owning user's id; 0 where the system has none
  uint64_t volume = 0;   // with file_id, tells one file from another
  uint64_t file_id = 0;
};

// True when a and b describe the same file, not two of the same content.
inline bool SameFile(const FileInfo& a, const FileInfo& b) { return a.volume == b.volume && a.file_id == b.file_id; }

// A path as it is printed or handed to a Windows program: Windows writes
// "\\" between elements, so there every "/" becomes "\\"; elsewhere, and for
// `windows` false, the path as it is. Only for paths: a URL, a TOML key or a
// Git Bash line keeps its slashes. Inside kelp paths keep "/".
inline std::string ShownPathOn(bool windows, std::string path) {
  if (windows)
    for (char& c : path)
      if (c == '/') c = '\\';
  return path;
}
inline std::string ShownPath(const std::string& path) { return ShownPathOn(kIsWindows, path); }

// What path names, following a symbolic link in its last element.
errorx::Result<FileInfo> Stat(const std::string& path);
// What path names itself: a symbolic link is reported as kLink.
errorx::Result<FileInfo> LinkStat(const std::string& path);
// The same for an open file.
errorx::Result<FileInfo> Stat(const File& file);

// Makes one directory; an existing entry of that name fails with kExists.
errorx::Status MakeDir(const std::string& path, Mode mode = kDirMode);

// Renames from to to, atomically replacing a file (or an empty directory)
// at to: a reader sees the old entry or the new one, never none.
errorx::Status Rename(const std::string& from, const std::string& to);

// Removes a file or a symbolic link (never what it points at).
errorx::Status RemoveFile(const std::string& path);
// Removes an empty directory.
errorx::Status RemoveDir(const std::string& path);

// Makes the entries made, renamed or removed in dir durable. A file system
// that cannot sync a directory (EINVAL on some network and fuse mounts)
// counts as synced: there is nothing more to do there.
errorx::Status SyncDir(const std::string& dir);

// The names in dir, without "." and "..", in no particular order.
errorx::Result<std::vector<std::string>> ListDir(const std::string& dir);

// Sets the permission bits of path.
errorx::Status SetMode(const std::string& path, Mode mode);

// The process's working directory.
errorx::Result<std::string> CurrentDir();

// True when path is a file this process may run.
bool IsExecutable(const std::string& path);

}  // namespace kelp::platform
