#include "core/helper/sudo_user.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/helper/path.hpp"

namespace kelp {

using errorx::Plainf;
using errorx::Result;

namespace {

Result<std::optional<SudoUser>> LookUp() {
  const char* name = std::getenv("SUDO_USER");
  if (name == nullptr || *name == '\0') return std::optional<SudoUser>();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc = 0;
  while ((rc = ::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
    buffer.resize(buffer.size() * 2);
  // Not found may come as no entry with 0 or with one of these codes.
  const bool absent = found == nullptr && (rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM);
  if (absent) return Plainf("SUDO_USER %s is not a user of this system", name);
  if (rc != 0) return Plainf("look up SUDO_USER %s: %s", name, std::strerror(rc));
  if (entry.pw_dir == nullptr || entry.pw_dir[0] != '/')
    return Plainf("SUDO_USER %s has no absolute home directory", name);
  return std::optional<SudoUser>(SudoUser{name, CleanPath(entry.pw_dir), entry.pw_uid, entry.pw_gid});
}

// The user to hand new files to: only when running as root for another user.
const SudoUser* Recipient() {
  static const std::optional<SudoUser> recipient = []() -> std::optional<SudoUser> {
    if (::geteuid() != 0) return std::nullopt;
    auto user = LookUp();
    if (!user.ok() || !*user || (*user)->uid == 0) return std::nullopt;
    return **user;
  }();
  return recipient ? &*recipient : nullptr;
}

bool InHome(const SudoUser& user, const std::string& path) { return IsWithin(user.home, CleanPath(path)); }

void HandOverAt(int parent, const std::string& name, const SudoUser& user) {
  (void)::fchownat(parent, name.c_str(), user.uid, user.gid, AT_SYMLINK_NOFOLLOW);
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  for (const auto& child : names) HandOverAt(::dirfd(listing), child, user);
  ::closedir(listing);
}

}  // namespace

Result<std::optional<SudoUser>> GetSudoUser() { return LookUp(); }

bool IsTrustedOwner(uid_t owner) {
  const SudoUser* user = Recipient();
  return owner == ::geteuid() || owner == 0 || (user != nullptr && owner == user->uid);
}

void HandOver(const std::string& path) {
  const SudoUser* user = Recipient();
  if (user != nullptr && InHome(*user, path)) (void)::lchown(path.c_str(), user->uid, user->gid);
}

void HandOverFd(int fd, const std::string& path) {
  const SudoUser* user = Recipient();
  if (user != nullptr && InHome(*user, path)) (void)::fchown(fd, user->uid, user->gid);
}

void HandOverTree(const std::string& path) {
  const SudoUser* user = Recipient();
  if (user == nullptr || !InHome(*user, path)) return;
  const int parent = ::open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  HandOverAt(parent, BaseName(path), *user);
  ::close(parent);
}

}  // namespace kelp
