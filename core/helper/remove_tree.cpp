#include "core/helper/remove_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/helper/path.hpp"

namespace kelp {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// An open directory descriptor, closed on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Status Failed(const char* what, const std::string& path, int err) {
  return Plainf("%s %s: %s", what, path.c_str(), std::strerror(err));
}

std::vector<std::string> Elements(const std::string& relative) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    out.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool IsPlainElement(const std::string& element) { return !element.empty() && element != "." && element != ".."; }

Status RemoveEntry(int parent, const std::string& name, const std::string& shown);

// Empties the directory open as fd; its entries are read first, since
// removing while reading may skip some.
Status RemoveChildren(int fd, const std::string& shown) {
  const int listing_fd = ::dup(fd);
  if (listing_fd < 0) return Failed("open", shown, errno);
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    const int err = errno;
    ::close(listing_fd);
    return Failed("open", shown, err);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int err = errno;
  ::closedir(listing);
  if (err != 0) return Failed("read directory", shown, err);
  for (const auto& name : names) KELP_TRY(RemoveEntry(fd, name, shown + "/" + name));
  return {};
}

Status RemoveEntry(int parent, const std::string& name, const std::string& shown) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Status() : Failed("stat", shown, errno);
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return Failed("remove", shown, errno);
    return {};
  }
  Fd dir(::openat(parent, name.c_str(), kDirFlags));
  if (dir.get() < 0) {
    if (errno == ENOENT) return {};
    // Replaced by a link since the stat: the link goes, not what it names.
    if (errno == ELOOP || errno == ENOTDIR) return RemoveEntry(parent, name, shown);
    return Failed("open", shown, errno);
  }
  // A read-only directory of ours (some trees ship them) is made writable
  // so that its entries can go.
  if ((st.st_mode & S_IWUSR) == 0) (void)::fchmod(dir.get(), (st.st_mode & 07777) | S_IRWXU);
  KELP_TRY(RemoveChildren(dir.get(), shown));
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return Failed("remove", shown, errno);
  return {};
}

// Opens the directories of `elements` but the last below root, never
// following a link; -1 when one is missing.
Result<int> OpenParent(const std::string& root, const std::vector<std::string>& elements) {
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    if (errno == ENOENT) return -1;
    return Failed("open", root, errno);
  }
  std::string shown = root;
  for (size_t i = 0; i + 1 < elements.size(); ++i) {
    shown = JoinPath(shown, elements[i]);
    const int child = ::openat(dir, elements[i].c_str(), kDirFlags);
    const int err = errno;
    struct stat st {};
    const bool link =
        child < 0 && ::fstatat(dir, elements[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    ::close(dir);
    if (child < 0) {
      if (err == ENOENT) return -1;
      if (link) return Plainf("remove %s: is a symbolic link", shown.c_str());
      return Failed("open", shown, err);
    }
    dir = child;
  }
  return dir;
}

Status CheckRelative(const std::string& relative, const std::vector<std::string>& elements) {
  for (const auto& element : elements)
    if (!IsPlainElement(element)) return Plainf("remove %s: not a plain relative path", relative.c_str());
  return {};
}

}  // namespace

Status RemoveBelow(const std::string& root, const std::string& relative) {
  const std::vector<std::string> elements = Elements(relative);
  KELP_TRY(CheckRelative(relative, elements));
  auto parent = OpenParent(root, elements);
  if (!parent.ok()) return parent.error();
  if (*parent < 0) return {};
  const Fd dir(*parent);
  return RemoveEntry(dir.get(), elements.back(), JoinPath(root, relative));
}

Result<bool> NoLinkBelow(const std::string& root, const std::string& relative) {
  const std::vector<std::string> elements = Elements(relative);
  KELP_TRY(CheckRelative(relative, elements));
  std::string path = root;
  for (const auto& element : elements) {
    path = JoinPath(path, element);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return true;
      return Failed("stat", path, errno);
    }
    if (S_ISLNK(st.st_mode)) return false;
  }
  return true;
}

}  // namespace kelp
