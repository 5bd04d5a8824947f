/*
 * Implements Dir with the *at system calls, which resolve a name against the open descriptor in
 * handle_ instead of walking a path again. Open and OpenDir yield that descriptor and the other
 * operations work relative to it, so a walk stays in the same directory even if it is renamed
 * meanwhile. path_ is text for messages and for naming children. A Dir owns its descriptor, and
 * kNoHandle marks one that owns nothing.
 */
#include "core/platform/dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/platform/posix_support.hpp"

namespace kelp::platform {

using errorx::Result;
using errorx::Status;

namespace {

// O_DIRECTORY refuses anything but a directory; O_CLOEXEC keeps the descriptor from programs
// started by exec.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Kernels since 5.8 mark the root of a mount; older C headers lack the name.
#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

}  // namespace

Dir::Dir(Dir&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) { other.handle_ = kNoHandle; }

Dir& Dir::operator=(Dir&& other) noexcept {
  // Without this check, a move onto itself would close the descriptor and then forget it.
  if (this != &other) {
    if (handle_ != kNoHandle) ::close(Descriptor(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = kNoHandle;
  }
  return *this;
}

Dir::~Dir() {
  if (handle_ != kNoHandle) ::close(Descriptor(handle_));
}

std::string Dir::Shown(const std::string& name) const {
  // Avoids a doubled slash: "/" and "etc" give "/etc", "/opt" and "bin" give "/opt/bin".
  return path_.empty() || path_.back() == '/' ? path_ + name : path_ + "/" + name;
}

Result<Dir> Dir::Open(const std::string& path) {
  const int fd = RetryInterrupted([&] { return ::open(path.c_str(), kDirFlags); });
  if (fd < 0) return SystemError("open", path, errno);
  return Dir(fd, path);
}

Result<Dir> Dir::OpenDir(const std::string& name) const {
  // O_NOFOLLOW guards the last element only, which suffices because name is a single element.
  const int fd = RetryInterrupted([&] { return ::openat(Descriptor(handle_), name.c_str(), kDirFlags | O_NOFOLLOW); });
  if (fd < 0) {
    // Saved first, since the fstatat below may overwrite errno.
    const int err = errno;
    // A link fails as ELOOP or ENOTDIR, depending on the system; say which.
    // A missing entry is no link; only these two need the look.
    struct stat st {};
    if ((err == ELOOP || err == ENOTDIR) &&
        ::fstatat(Descriptor(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      return errorx::Error("open " + Shown(name) + ": is a symbolic link", errorx::Code::kNotDirectory);
    return SystemError("open", Shown(name), err);
  }
  return Dir(fd, Shown(name));
}

Status Dir::MakeDir(const std::string& name, Mode mode) const {
  // The process's umask still clears bits: 0777 under umask 022 makes 0755.
  if (::mkdirat(Descriptor(handle_), name.c_str(), static_cast<mode_t>(mode)) != 0)
    return SystemError("mkdir", Shown(name), errno);
  return {};
}

Result<Dir> Dir::MakeDirAndOpen(const std::string& name, Mode mode) const {
  // mkdirat returns no descriptor, so a second call opens the directory; OpenDir refuses a link
  // swapped in between.
  KELP_TRY(MakeDir(name, mode));
  return OpenDir(name);
}

Status Dir::OpenFile(const std::string& name, OpenFlags flags, Mode mode, File& file) const {
  const int fd = RetryInterrupted([&] {
    return ::openat(Descriptor(handle_), name.c_str(), PosixOpenFlags(flags | kNoFollow), static_cast<mode_t>(mode));
  });
  file.Close();
  if (fd < 0) return SystemError("open", file.path_, errno);
  file.handle_ = fd;
  return {};
}

Result<FileInfo> Dir::StatEntry(const std::string& name) const {
  struct stat st {};
  if (::fstatat(Descriptor(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return SystemError("stat", Shown(name), errno);
  return InfoOf(st);
}

// The kernel's mount-root mark tells a bind mount of this same file system
// too; without it, a change of device is what can be seen.
Result<bool> Dir::IsMountPoint(const std::string& name) const {
  struct statx entry {};
  const int fd = Descriptor(handle_);
  if (::statx(fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &entry) != 0)
    return SystemError("stat", Shown(name), errno);
  // The mask tells whether the mark is supported here; without it, a clear attribute bit would
  // prove nothing.
  if ((entry.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
    return (entry.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  struct statx self {};
  // The empty name with AT_EMPTY_PATH queries the open directory itself.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &self) != 0) return SystemError("stat", path_, errno);
  // An entry on device 8:2 inside a directory on 8:1 is a mount point.
  return entry.stx_dev_major != self.stx_dev_major || entry.stx_dev_minor != self.stx_dev_minor;
}

Status Dir::RemoveFile(const std::string& name) const {
  if (::unlinkat(Descriptor(handle_), name.c_str(), 0) != 0) return SystemError("remove", Shown(name), errno);
  return {};
}

Status Dir::RemoveDir(const std::string& name) const {
  // AT_REMOVEDIR gives rmdir's behaviour, so a directory with entries fails.
  if (::unlinkat(Descriptor(handle_), name.c_str(), AT_REMOVEDIR) != 0)
    return SystemError("remove", Shown(name), errno);
  return {};
}

Result<std::vector<std::string>> Dir::List() const {
  // A listing of its own: reading moves the descriptor's position, which the
  // walks that use this one must not see.
  const int fd = ::openat(Descriptor(handle_), ".", kDirFlags);
  if (fd < 0) return SystemError("open", path_, errno);
  // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), ::closedir);
  if (listing == nullptr) {
    const int err = errno;
    ::close(fd);
    return SystemError("open", path_, err);
  }
  return ReadNames(listing.get(), path_);
}

Status Dir::SetMode(Mode mode) const {
  // Unlike the mode given to mkdirat, this one is not reduced by the umask.
  if (::fchmod(Descriptor(handle_), static_cast<mode_t>(mode)) != 0) return SystemError("chmod", path_, errno);
  return {};
}

Status Dir::ChangeOwner(const std::string& name, uint32_t user, uint32_t group) const {
  if (::fchownat(Descriptor(handle_), name.c_str(), user, group, AT_SYMLINK_NOFOLLOW) != 0)
    return SystemError("chown", Shown(name), errno);
  return {};
}

}  // namespace kelp::platform
