/*
 * Turns path operations into direct POSIX system calls: a failed call becomes an error built from
 * errno, and success yields an empty status or a filled result. The three status queries differ in
 * the call they make but share InfoOf to turn a struct stat into a FileInfo. ListDir owns the
 * directory stream and lends it to ReadNames.
 */
#include "core/platform/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "core/platform/posix_support.hpp"

namespace kelp::platform {

using errorx::Result;
using errorx::Status;

Result<FileInfo> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return SystemError("stat", path, errno);
  return InfoOf(st);
}

Result<FileInfo> LinkStat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return SystemError("stat", path, errno);
  return InfoOf(st);
}

// Asks the open descriptor, not the path, so the answer is about the opened file even if its name
// has since been moved or replaced.
Result<FileInfo> Stat(const File& file) {
  struct stat st {};
  if (::fstat(Descriptor(file.handle()), &st) != 0) return SystemError("stat", file.path(), errno);
  return InfoOf(st);
}

Status MakeDir(const std::string& path, Mode mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return SystemError("mkdir", path, errno);
  return {};
}

Status Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return SystemError("rename", from + " to " + to, errno);
  return {};
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return SystemError("remove", path, errno);
  return {};
}

Status RemoveDir(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return SystemError("remove", path, errno);
  return {};
}

Status SyncDir(const std::string& dir) {
  KELP_TRY_ASSIGN(opened, Open(dir, kReadOnly));
  if (::fsync(Descriptor(opened->handle())) != 0 && errno != EINVAL) return SystemError("sync", dir, errno);
  return {};
}

Result<std::vector<std::string>> ReadNames(DIR* listing, const std::string& path) {
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and leaves errno alone at the end;
  // clearing it first lets the check after the loop tell the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) return SystemError("read directory", path, errno);
  return names;
}

Result<std::vector<std::string>> ListDir(const std::string& dir) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
  if (listing == nullptr) return SystemError("open", dir, errno);
  return ReadNames(listing.get(), dir);
}

Status SetMode(const std::string& path, Mode mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return SystemError("chmod", path, errno);
  return {};
}

Result<std::string> CurrentDir() {
  std::string buffer(4096, '\0');
  // ERANGE means the buffer is too short, so it doubles from 4096 to 8192 and on; other errors end
  // the search.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return errorx::Error("getcwd: " + ErrorText(errno), CodeOf(errno));
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

bool IsExecutable(const std::string& path) {
  struct stat st {};
  // Directories carry execute bits too, meaning search, so the regular-file check keeps them out.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace kelp::platform
