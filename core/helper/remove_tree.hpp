#pragma once

#include <string>

#include "pkg/errorx/result.hpp"

namespace kelp::helper {

// Removes `relative` (clean elements, none "." or "..") below the directory
// `root`, with everything in it. Only root itself is opened as given; every
// element below it is opened relative to its parent without following a
// symbolic link, and a link met inside the tree is unlinked, never entered.
// So nothing outside root is touched even if the tree changes meanwhile. Nor
// does removal cross into another file system: a directory that is a mount
// point is never entered, and the removal fails there, naming it. A missing
// entry counts as removed; errors name the path that failed.
errorx::Status RemoveBelow(const std::string& root, const std::string& relative);

// The first mount point at or below root/relative, walked as RemoveBelow
// walks it, or "" when there is none (or no such entry): what a caller
// checks before it changes anything, so that a removal is refused whole.
errorx::Result<std::string> MountBelow(const std::string& root, const std::string& relative);

// True when no element of `relative` below root is a symbolic link; missing
// elements count as no link. Errors other than non-existence are returned.
errorx::Result<bool> NoLinkBelow(const std::string& root, const std::string& relative);

}  // namespace kelp::helper
