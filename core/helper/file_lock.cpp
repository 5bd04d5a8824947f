#include "core/helper/file_lock.hpp"

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/sudo_user.hpp"
#include "core/platform/lock.hpp"

namespace kelp::helper {

namespace {

errorx::Result<platform::File> OpenLockFile(const std::string& path) {
  KELP_TRY(MakeDirs(DirName(path), kDefaultMode));
  // Never through a link: a planted one would make root create or lock a
  // file of another user's choosing.
  KELP_TRY_ASSIGN(file, platform::Open(path, platform::kReadWrite | platform::kCreate | platform::kNoFollow, 0644));
  HandOver(*file);
  return file;
}

}  // namespace

errorx::Result<FileLock> FileLock::Acquire(const std::string& path) {
  KELP_TRY_ASSIGN(file, OpenLockFile(path));
  KELP_TRY(platform::LockExclusive(*file));
  return FileLock(std::move(*file));
}

errorx::Result<FileLock> FileLock::AcquireShared(const std::string& path) {
  KELP_TRY_ASSIGN(file, OpenLockFile(path));
  KELP_TRY(platform::LockShared(*file));
  return FileLock(std::move(*file));
}

}  // namespace kelp::helper
