/*
 * Lists a directory's entries in the order the system returns them, without "." and ".."; one that
 * cannot be opened looks the same as an empty one.
 */
#include "core/layout/dir_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "core/helper/path.hpp"

namespace kelp {

std::vector<std::string> NamesIn(const std::string& root, const std::string& dir) {
  std::vector<std::string> names;
  const int fd = dir.empty() ? ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : ::open(JoinPath(root, dir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return names;
  // On success the stream owns the descriptor and closedir closes it.
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  return names;
}

}  // namespace kelp
