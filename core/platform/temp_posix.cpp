/*
 * Makes uniquely named files and directories from a template that the C library fills in as it
 * creates the entry, so choosing a name and claiming it are one step.
 */
#include "core/platform/temp.hpp"

#include <fcntl.h>
#include <stdlib.h>

#include "core/platform/posix_support.hpp"

namespace kelp::platform {

namespace {

std::string Template(const std::string& dir, const std::string& prefix) {
  // "/tmp" and "a" give "/tmp/aXXXXXX"; an empty dir gives a name relative to the working
  // directory.
  return (dir.empty() || dir.back() == '/' ? dir : dir + "/") + prefix + "XXXXXX";
}

}  // namespace

errorx::Result<File> MakeTempFile(const std::string& dir, const std::string& prefix) {
  std::string path = Template(dir, prefix);
  // Overwrites the X's in place, so path then holds the real name.
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return SystemError("create temporary file in", dir, errno);
  return File(fd, path);
}

errorx::Result<std::string> MakeTempDir(const std::string& dir, const std::string& prefix) {
  std::string path = Template(dir, prefix);
  if (::mkdtemp(path.data()) == nullptr) return SystemError("create temporary directory in", dir, errno);
  return path;
}

}  // namespace kelp::platform
