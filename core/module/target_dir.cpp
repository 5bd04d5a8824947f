#include "core/module/target_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/module/file_writers.hpp"

namespace kelp::extract {

using errorx::Plainf;
using errorx::Result;

namespace {

constexpr size_t kOpenLimit = 64;
constexpr mode_t kDirMode = 0755;
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Why an element cannot be opened as a directory; a link says so.
const char* NotADirectory(int parent, const std::string& name, int error) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return "is a symbolic link";
  return std::strerror(error);
}

}  // namespace

DirHandle::~DirHandle() { ::close(fd_); }

Result<Dir> TargetDir::OpenRoot() {
  if (root_dir_) return root_dir_;
  KELP_TRY(kelp::MakeDirs(root_, kDirMode));
  const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Plainf("open %s: %s", root_.c_str(), std::strerror(errno));
  root_dir_ = std::make_shared<const DirHandle>(fd);
  return root_dir_;
}

// Opens the last element of `relative` inside parent, making it when missing.
Result<Dir> TargetDir::OpenChild(const Dir& parent, const std::string& relative, FileWriters* writers) {
  const std::string name = BaseName(relative);
  int fd = ::openat(parent->fd(), name.c_str(), kDirFlags);
  if (fd < 0 && errno == ENOENT && writers != nullptr) {
    writers->AwaitCreation(JoinPath(root_, relative));
    fd = ::openat(parent->fd(), name.c_str(), kDirFlags);
  }
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(parent->fd(), name.c_str(), kDirMode) != 0 && errno != EEXIST)
      return Plainf("mkdir %s: %s", JoinPath(root_, relative).c_str(), std::strerror(errno));
    fd = ::openat(parent->fd(), name.c_str(), kDirFlags);
  }
  if (fd < 0) {
    const char* reason = NotADirectory(parent->fd(), name, errno);
    return Plainf("open directory %s: %s", JoinPath(root_, relative).c_str(), reason);
  }
  return Dir(std::make_shared<const DirHandle>(fd));
}

Result<Dir> TargetDir::MakeDirs(const std::string& relative, FileWriters* writers) {
  if (relative.empty()) return OpenRoot();
  if (auto found = open_.find(relative); found != open_.end()) return found->second;
  auto parent = MakeDirs(relative.find('/') == std::string::npos ? std::string() : DirName(relative), writers);
  if (!parent.ok()) return parent;
  auto dir = OpenChild(*parent, relative, writers);
  if (!dir.ok()) return dir;
  if (open_.size() >= kOpenLimit) open_.clear();
  open_.emplace(relative, *dir);
  return dir;
}

}  // namespace kelp::extract
