#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/links.hpp"
#include "core/platform/posix_support.hpp"

namespace kelp::platform {

errorx::Status MakeLink(const LinkPlan& plan, const std::string& path) {
  if (::symlink(plan.target.c_str(), path.c_str()) != 0) return SystemError("symlink", path, errno);
  return {};
}

errorx::Result<std::string> ReadLink(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return SystemError("stat", path, errno);
  if (!S_ISLNK(st.st_mode)) return errorx::Error(path + " is not a symbolic link", errorx::Code::kExists);
  // A link's size is its length, but it may change between the two calls:
  // read with one byte to spare and grow while that byte is used.
  std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return SystemError("readlink", path, errno);
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace kelp::platform
