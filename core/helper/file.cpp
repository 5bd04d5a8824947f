#include "core/helper/file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/helper/path.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/helper/sudo_user.hpp"

namespace kelp {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

std::string ErrnoText(int err) { return std::strerror(err); }

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { Close(); }

void File::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int File::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Status File::CloseChecked() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) return Plainf("close %s: %s", path_.c_str(), ErrnoText(errno).c_str());
  return {};
}

Result<std::string> File::ReadAll() {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n == 0) return out;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Plainf("read %s: %s", path_.c_str(), ErrnoText(errno).c_str());
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

Status File::WriteAll(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Plainf("write %s: %s", path_.c_str(), ErrnoText(errno).c_str());
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Status File::Rewind() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) return Plainf("seek %s: %s", path_.c_str(), ErrnoText(errno).c_str());
  return {};
}

namespace {

// Makes path and its missing parents, handing each one made to the sudo
// user; on failure returns the errno and sets failed to the path it met.
int MakeDirsAt(const std::string& path, mode_t mode, std::string& failed) {
  if (path.empty() || path == "." || path == "/") return 0;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return 0;
    failed = path;
    return ENOTDIR;
  }
  if (const int err = MakeDirsAt(DirName(path), mode, failed); err != 0) return err;
  if (::mkdir(path.c_str(), mode) != 0) {
    if (errno == EEXIST) return 0;
    failed = path;
    return errno;
  }
  HandOver(path);
  return 0;
}

// A file system that refuses writes, where a reader goes on without the file.
bool IsRefusal(int err) { return err == EROFS || err == EACCES || err == EPERM; }

// Makes the rename of an entry in dir durable.
Status SyncDir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Plainf("open %s: %s", dir.c_str(), ErrnoText(errno).c_str());
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return Plainf("sync %s: %s", dir.c_str(), ErrnoText(err).c_str());
  return {};
}

}  // namespace

Status MakeDirs(const std::string& path, mode_t mode) {
  std::string failed;
  const int err = MakeDirsAt(path, mode, failed);
  if (err == ENOTDIR) return Plainf("mkdir %s: not a directory", failed.c_str());
  if (err != 0) return Plainf("mkdir %s: %s", failed.c_str(), ErrnoText(err).c_str());
  return {};
}

Result<File> OpenFile(const std::string& path, int flags, mode_t mode) {
  const std::string dir = DirName(path);
  if (dir != "." && dir != "/" && dir != "\\") KELP_TRY(MakeDirs(dir, kDefaultMode));
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return Plainf("open %s: %s", path.c_str(), ErrnoText(errno).c_str());
  if ((flags & O_CREAT) != 0) HandOverFd(fd, path);
  return File(fd, path);
}

Result<std::optional<std::string>> ReadIfExists(const std::string& path, int extra_flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    if (errno == ENOTDIR) return Plainf("open %s: a parent is not a directory", path.c_str());
    return Plainf("open %s: %s", path.c_str(), ErrnoText(errno).c_str());
  }
  File file(fd, path);
  auto text = file.ReadAll();
  if (!text.ok()) return text.error();
  return std::optional<std::string>(std::move(*text));
}

Status CreateEmptyUnlessRefused(const std::string& path, mode_t mode, int extra_flags) {
  std::string failed;
  const int err = MakeDirsAt(DirName(path), kDefaultMode, failed);
  if (err != 0) return IsRefusal(err) ? Status() : Plainf("mkdir %s: %s", failed.c_str(), ErrnoText(err).c_str());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | extra_flags, mode);
  if (fd < 0) return IsRefusal(errno) ? Status() : Plainf("open %s: %s", path.c_str(), ErrnoText(errno).c_str());
  HandOverFd(fd, path);
  ::close(fd);
  return {};
}

Status WriteFileAtomic(const std::string& path, const std::string& contents, mode_t mode) {
  const std::string dir = DirName(path);
  KELP_TRY(MakeDirs(dir, kDefaultMode));
  std::string temp = dir + "/." + BaseName(path) + ".tmp-XXXXXX";
  // mkostemp creates the file 0600: a copy of a secret is never readable by
  // others, not even while it is written or after a kill leaves it behind.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Plainf("create temporary file for %s: %s", path.c_str(), ErrnoText(errno).c_str());
  // Held while this run works on it, so that sweeps tell it from a leftover.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  HandOverFd(fd, path);
  // Errors name the file being replaced, not its temporary stand-in.
  File file(fd, path);
  auto fail = [&](const char* what) {
    const Status status = Plainf("%s %s: %s", what, path.c_str(), ErrnoText(errno).c_str());
    file.Close();
    ::unlink(temp.c_str());
    return status;
  };
  if (Status written = file.WriteAll(contents.data(), contents.size()); !written.ok()) {
    file.Close();
    ::unlink(temp.c_str());
    return written;
  }
  if (::fchmod(fd, mode) != 0) return fail("chmod");
  if (::fsync(fd) != 0) return fail("sync");
  if (Status closed = file.CloseChecked(); !closed.ok()) {
    ::unlink(temp.c_str());
    return closed;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const Status status = Plainf("rename %s: %s", path.c_str(), ErrnoText(errno).c_str());
    ::unlink(temp.c_str());
    return status;
  }
  return SyncDir(dir);
}

Result<File> CreateTempFile(const std::string& dir, const std::string& base) {
  KELP_TRY(MakeDirs(dir, kDefaultMode));
  std::string temp = JoinPath(dir, "." + base + ".tmp-XXXXXX");
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Plainf("create temporary file in %s: %s", dir.c_str(), ErrnoText(errno).c_str());
  ::fchmod(fd, kDefaultMode);
  HandOverFd(fd, temp);
  return File(fd, temp);
}

Result<File> CommitTempFile(File file, const std::string& final_path) {
  if (::rename(file.path().c_str(), final_path.c_str()) != 0) {
    const int err = errno;
    ::unlink(file.path().c_str());
    return Plainf("rename %s to %s: %s", file.path().c_str(), final_path.c_str(), ErrnoText(err).c_str());
  }
  const int fd = file.Release();
  return File(fd, final_path);
}

Result<std::string> CreateTempDir(const std::string& parent, const std::string& base) {
  KELP_TRY(MakeDirs(parent, kDefaultMode));
  std::string temp = JoinPath(parent, "." + base + ".tmp-XXXXXX");
  if (::mkdtemp(temp.data()) == nullptr)
    return Plainf("create temporary directory in %s: %s", parent.c_str(), ErrnoText(errno).c_str());
  HandOver(temp);
  // mkdtemp makes it 0700; the directory it becomes gets the tool's bits.
  if (::chmod(temp.c_str(), kDefaultMode) != 0) {
    const Status status = Plainf("chmod %s: %s", temp.c_str(), ErrnoText(errno).c_str());
    ::rmdir(temp.c_str());
    return status;
  }
  return temp;
}

Result<bool> PathExists(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return Plainf("stat %s: %s", path.c_str(), ErrnoText(errno).c_str());
}

Status RemoveAll(const std::string& path) {
  if (path.empty()) return {};
  const std::string clean = CleanPath(path);
  if (clean == "/" || clean == "." || BaseName(clean) == "..") return Plainf("remove %s: refused", path.c_str());
  return RemoveBelow(DirName(clean), BaseName(clean));
}

}  // namespace kelp
