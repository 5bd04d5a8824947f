#pragma once

#include <string>

#include "pkg/errorx/result.hpp"

namespace kelp::helper {

// Removes `relative` (clean elements, none "." or "..") below the directory
// `root`, with everything in it. Only root itself is opened as given; every
// element below it is opened relative to its parent without following a
// symbolic link, and a link met inside the tree is unlinked, never entered.
// So nothing outside root is touched even if the tree changes meanwhile. A
// missing entry counts as removed; errors name the path that failed.
errorx::Status RemoveBelow(const std::string& root, const std::string& relative);

// True when no element of `relative` below root is a symbolic link; missing
// elements count as no link. Errors other than non-existence are returned.
errorx::Result<bool> NoLinkBelow(const std::string& root, const std::string& relative);

}  // namespace kelp::helper
