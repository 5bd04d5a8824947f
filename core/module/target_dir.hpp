#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "core/platform/dir.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::extract {

// An open directory; closed when the last holder lets go.
using Dir = std::shared_ptr<const platform::Dir>;

class FileWriters;

// The directory an archive is unpacked into. Directories below it are made
// and opened one element at a time relative to their parent, never following
// a symbolic link, so a link already in the tree cannot lead a write outside.
// The target itself is made on first use, so an empty archive creates nothing.
class TargetDir {
 public:
  // root must be clean.
  explicit TargetDir(std::string root) : root_(std::move(root)) {}

  // Makes the directory `relative` (to the root; "" for the root) and its
  // missing parents with bits 0755, and opens it. A missing directory is
  // made only once `writers` (if any) create no file of its name any more.
  errorx::Result<Dir> MakeDirs(const std::string& relative, FileWriters* writers);

  const std::string& root() const { return root_; }

 private:
  errorx::Result<Dir> OpenRoot();
  errorx::Result<Dir> OpenChild(const Dir& parent, const std::string& relative, FileWriters* writers);

  std::string root_;
  Dir root_dir_;
  // Entries come grouped by directory, so a few open directories serve
  // nearly every lookup.
  std::unordered_map<std::string, Dir> open_;
};

}  // namespace kelp::extract
