#pragma once

#include <string>

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::layout {

// A recorded tree is removed or replaced only when store.toml records it at
// <store dir>/<name> (the reader's InStore) and no symbolic link stands on
// the way from the installation root to it.

// Warns, naming the path, when a record's tree is not ours to replace; the
// caller then drops the record and installs afresh under the store.
void WarnForeignTree(const version::Version& record);
// The same for a record at <store>/<name> where a symbolic link stands.
void WarnLinkedTree(const version::Version& record);

// Before a removal of store/<name> changes anything: true when a file system
// is mounted at store/<name> itself, which then stays as it is (the caller
// warns with WarnMountedEntry); false when the tree may go. Fails, naming
// the mount point, when one lies inside the tree: removal never crosses into
// another file system.
errorx::Result<bool> MountedAtEntry(const std::string& root, const std::string& name);
void WarnMountedEntry(const std::string& root, const std::string& name);

// Fails when store/<name> exists below root with a symbolic link at it or
// at store/: an install would otherwise replace it.
errorx::Status CheckReplaceable(const std::string& root, const std::string& name);

}  // namespace kelp::layout
