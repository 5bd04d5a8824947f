#pragma once

#include <optional>
#include <string>

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::layout {

// An install's claim on the tree it is about to rename to store/<release>:
// store/.<release>.claim holds the record to add and the identity (device
// and inode) of that tree. A run killed after the rename and before the
// record leaves a complete tree that nothing records; the claim lets the
// next run tell that tree from any other and adopt it.

// Writes the claim atomically, naming the directory now at tree_path.
errorx::Status WriteClaim(const std::string& store_dir, const version::Version& release, const std::string& tree_path);

// The claimed record when store/<release> is the very tree the claim names
// and complete; nullopt for a missing or unreadable claim or another tree.
std::optional<version::Version> VerifiedClaim(const std::string& store_dir, const std::string& release);

// Removes the claim; a missing one is no error.
errorx::Status RemoveClaim(const std::string& store_dir, const std::string& release);

}  // namespace kelp::layout
