/*
 * Looks up users, resolves directories and changes owners through the POSIX calls, turning their
 * failures into errors that name the user or path. A user who does not exist is a successful,
 * empty answer, not an error.
 */
#include "core/platform/users.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/platform/posix_support.hpp"

namespace kelp::platform {

using errorx::Result;

Result<std::optional<UserEntry>> LookUpUser(const std::string& name) {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no figure; 16384 is then the first size.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc = 0;
  // ERANGE means the entry did not fit: the buffer doubles, 16384 to 32768 and so on. The error is
  // the return value, not errno.
  while ((rc = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
    buffer.resize(buffer.size() * 2);
  // Not found may come as no entry with 0 or with one of these codes.
  const bool absent = found == nullptr && (rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM);
  if (absent) return std::optional<UserEntry>();
  if (rc != 0) return SystemError("look up user", name, rc);
  // pw_dir points into buffer, so home is copied here before the buffer goes.
  return std::optional<UserEntry>(UserEntry{entry.pw_dir != nullptr ? entry.pw_dir : "", entry.pw_uid, entry.pw_gid});
}

UserId EffectiveUser() { return ::geteuid(); }

bool IsAdministrator() { return ::geteuid() == 0; }

Result<std::string> ResolvedDir(const std::string& dir) {
  // With a null second argument realpath allocates the result, which must be freed.
  char* resolved = ::realpath(dir.c_str(), nullptr);
  if (resolved == nullptr) return SystemError("resolve", dir, errno);
  std::string out(resolved);
  std::free(resolved);
  return out;
}

errorx::Status ChangeOwner(const std::string& path, UserId user, UserId group) {
  if (::lchown(path.c_str(), user, group) != 0) return SystemError("chown", path, errno);
  return {};
}

errorx::Status ChangeOwner(const File& file, UserId user, UserId group) {
  // Acts on the open file itself, whatever its path names by now; the path serves the message.
  if (::fchown(Descriptor(file.handle()), user, group) != 0) return SystemError("chown", file.path(), errno);
  return {};
}

}  // namespace kelp::platform
