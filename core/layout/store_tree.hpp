#pragma once

#include <string>

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp {

// A recorded tree is removed or replaced only when store.toml records it at
// <store dir>/<name> (the reader's InStore) and no symbolic link stands on
// the way from the installation root to it.

// Removes the tree of a record that is being dropped. Any other recorded
// path is left alone, with a warning on standard error that names it.
errorx::Status RemoveRecordedTree(const std::string& root, const Version& record);

// Warns, naming the path, when a record's tree is not ours to replace; the
// caller then drops the record and installs afresh under the store.
void WarnForeignTree(const Version& record);

// Fails when store/<name> exists below root with a symbolic link at it or
// at store/: an install would otherwise replace it.
errorx::Status CheckReplaceable(const std::string& root, const std::string& name);

}  // namespace kelp
