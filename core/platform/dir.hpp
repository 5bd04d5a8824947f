#pragma once

#include <string>
#include <vector>

#include "core/platform/file.hpp"
#include "core/platform/paths.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::platform {

// An open directory, for walks that must never follow a symbolic link: every
// entry is reached by its name relative to an open parent, so a link planted
// on the way cannot lead a removal or a write outside the tree. Names are
// single path elements. Messages name `path() + "/" + name`.
class Dir {
 public:
  Dir() = default;
  Dir(Dir&& other) noexcept;
  Dir& operator=(Dir&& other) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir();

  // Opens the directory at path, following links in it: the caller vouches
  // for the path itself (an install root it checked).
  static errorx::Result<Dir> Open(const std::string& path);

  // Opens the directory name inside this one. A symbolic link or a file of
  // that name fails with kNotDirectory, a missing one with kNotFound.
  errorx::Result<Dir> OpenDir(const std::string& name) const;
  // Makes the directory name; an existing entry fails with kExists.
  errorx::Status MakeDir(const std::string& name, Mode mode = kDirMode) const;
  // Makes the directory name and opens it, in one call where the system
  // allows: what was just made needs no check. An existing entry fails with
  // kExists.
  errorx::Result<Dir> MakeDirAndOpen(const std::string& name, Mode mode = kDirMode) const;
  // Opens the file name, never following a link of that name. With kCreate
  // and kExclusive the file is new, so nothing more is asked of the system.
  errorx::Result<File> OpenFile(const std::string& name, OpenFlags flags, Mode mode = kFileMode) const;
  // The same into file, which keeps the path it is named by and is closed
  // first: a caller that holds each file's path builds none per file.
  errorx::Status OpenFile(const std::string& name, OpenFlags flags, Mode mode, File& file) const;
  // What the entry name is itself (a link is kLink).
  errorx::Result<FileInfo> StatEntry(const std::string& name) const;
  // True when another file system, or a bind mount, is mounted at the entry
  // name, which is then no part of this directory's tree. Windows reports
  // such a folder as a link (StatEntry), so there it is always false.
  errorx::Result<bool> IsMountPoint(const std::string& name) const;
  // Removes the file or link name.
  errorx::Status RemoveFile(const std::string& name) const;
  // Removes the empty directory name.
  errorx::Status RemoveDir(const std::string& name) const;
  // The names inside, without "." and "..".
  errorx::Result<std::vector<std::string>> List() const;
  // Sets this directory's own permission bits.
  errorx::Status SetMode(Mode mode) const;
  // Hands the entry name (a link itself, not its target) to a user.
  errorx::Status ChangeOwner(const std::string& name, uint32_t user, uint32_t group) const;

  const std::string& path() const { return path_; }
  NativeHandle handle() const { return handle_; }

 private:
  Dir(NativeHandle handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  std::string Shown(const std::string& name) const;

  NativeHandle handle_ = kNoHandle;
  std::string path_;
};

}  // namespace kelp::platform
