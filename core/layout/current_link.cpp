#include "core/layout/current_link.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/config/config.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/release_name.hpp"
#include "core/helper/sudo_user.hpp"
#include "core/layout/owned_names.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/platform.hpp"
#include "core/platform/links.hpp"

namespace kelp {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

constexpr const char* kTemporaryPrefix = ".current.tmp-";

// Links that a run killed between making and renaming its new link left.
void RemoveTemporaryLinks(const std::string& root) {
  std::vector<std::string> found;
  if (DIR* dir = ::opendir(root.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.rfind(kTemporaryPrefix, 0) == 0) found.push_back(JoinPath(root, name));
    }
    ::closedir(dir);
  }
  for (const auto& path : found) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(path.c_str());
  }
}

// A rename or an unlink is durable only once its directory is.
Status SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Plainf("open %s: %s", dir.c_str(), ErrnoText(errno).c_str());
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (synced != 0) return Plainf("sync %s: %s", dir.c_str(), ErrnoText(err).c_str());
  return {};
}

// What the link holds now: its target, empty when there is no link.
Result<std::string> ReadLink(const std::string& link) {
  struct stat st {};
  if (::lstat(link.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::string();
    return Plainf("stat %s: %s", link.c_str(), ErrnoText(errno).c_str());
  }
  if (!S_ISLNK(st.st_mode)) return Plainf("%s is not a symbolic link; kelp leaves it alone", link.c_str());
  std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n < 0) return Plainf("readlink %s: %s", link.c_str(), ErrnoText(errno).c_str());
  target.resize(static_cast<size_t>(n));
  return target;
}

Status RemoveLink(const std::string& root, const std::string& link) {
  if (::unlink(link.c_str()) != 0) {
    if (errno == ENOENT) return {};
    return Plainf("remove %s: %s", link.c_str(), ErrnoText(errno).c_str());
  }
  return SyncDirectory(root);
}

Status ReplaceLink(const std::string& root, const std::string& link, const std::string& target) {
  // Six characters after the prefix, like every temporary name kelp makes,
  // so that purge knows a killed run's link for its own. Only one run makes
  // one at a time (the lock), so the pid's last digits suffice.
  const std::string temporary =
      JoinPath(root, kTemporaryPrefix + errorx::Sprintf("%06d", static_cast<int>(::getpid() % 1000000)));
  if (::symlink(target.c_str(), temporary.c_str()) != 0)
    return Plainf("symlink %s: %s", temporary.c_str(), ErrnoText(errno).c_str());
  HandOver(temporary);
  if (::rename(temporary.c_str(), link.c_str()) != 0) {
    const Status failed = Plainf("rename %s to %s: %s", temporary.c_str(), link.c_str(), ErrnoText(errno).c_str());
    ::unlink(temporary.c_str());
    return failed;
  }
  return SyncDirectory(root);
}

}  // namespace

Status PointCurrentLink(const Store& store, const std::string& use) {
  auto root = GetInstallation();
  if (!root.ok()) return root.error();
  const std::string link = JoinPath(*root, kCurrentLinkName);
  RemoveTemporaryLinks(*root);
  auto held = ReadLink(link);
  if (!held.ok()) return held.error();
  const bool in_use = IsReleaseName(use) && store.Versions.count(use) != 0;
  if (!in_use) return held->empty() ? Status() : RemoveLink(*root, link);
  const platform::LinkPlan plan = platform::CurrentLinkPlan(platform::kIsWindows, true, *root, use);
  if (*held == plan.target) return {};
  KELP_TRY(MakeDirs(*root, kDefaultMode));
  return ReplaceLink(*root, link, plan.target);
}

Result<std::string> CurrentLinkRelease() {
  auto root = GetInstallation();
  if (!root.ok()) return root;
  auto held = ReadLink(JoinPath(*root, kCurrentLinkName));
  if (!held.ok() || held->empty()) return held;
  const size_t slash = held->find_last_of(platform::kIsWindows ? "/\\" : "/");
  const std::string name = slash == std::string::npos ? *held : held->substr(slash + 1);
  if (!IsReleaseName(name)) return std::string();
  // A symbolic link, or on Windows a junction, as PointCurrentLink makes them.
  for (const bool symlinks : {true, false})
    if (*held == platform::CurrentLinkPlan(platform::kIsWindows, symlinks, *root, name).target) return name;
  return std::string();
}

Status SyncCurrentLink() {
  return WithLockedStore([](const Store& store, const std::string&) -> Status {
    auto use = ReadVersionInUse();
    if (!use.ok()) return use.error();
    return PointCurrentLink(store, *use);
  });
}

}  // namespace kelp
