#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace kelp::testing {

// Every entry below dir with what it is: a file's bytes and mode, a link's
// target, a directory's mode. Entries under `skipped` (relative prefixes)
// are left out, so a test can compare all but kelp's own files.
inline std::map<std::string, std::string> Snapshot(const std::string& dir,
                                                   const std::vector<std::string>& skipped = {}) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  auto it = std::filesystem::recursive_directory_iterator(dir, ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    const std::string relative = path.substr(dir.size() + 1);
    bool skip = false;
    for (const auto& prefix : skipped) skip = skip || relative == prefix || relative.rfind(prefix + "/", 0) == 0;
    if (skip) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    ::lstat(path.c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " ";
    if (S_ISLNK(st.st_mode)) {
      what += "-> " + std::filesystem::read_symlink(path, ec).string();
    } else if (S_ISREG(st.st_mode)) {
      what += ReadFile(path);
    }
    entries[relative] = what;
  }
  return entries;
}

}  // namespace kelp::testing
