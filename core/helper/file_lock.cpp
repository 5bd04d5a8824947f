#include "core/helper/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/sudo_user.hpp"

namespace kelp {

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

errorx::Result<FileLock> FileLock::Acquire(const std::string& path) {
  KELP_TRY(MakeDirs(DirName(path), kDefaultMode));
  // Never through a link: a planted one would make root create or lock a
  // file of another user's choosing.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errorx::Plainf("open lock %s: %s", path.c_str(), ErrnoText(errno).c_str());
  HandOverFd(fd, path);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return errorx::Plainf("lock %s: %s", path.c_str(), ErrnoText(err).c_str());
  }
  return FileLock(fd);
}

}  // namespace kelp
