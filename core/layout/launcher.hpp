#pragma once

#include <string>

#include "pkg/errorx/result.hpp"

namespace kelp::layout {

// Writes <root>/bin/<release> atomically: it runs <store>/<release>/go/bin/go
// with GOROOT set to that tree.
errorx::Status WriteLauncher(const std::string& release);

// Removes the launcher of a recorded release: only a regular file, in a bin
// directory that is no symbolic link. Anything else there is not kelp's and
// stays; a missing launcher is no error.
errorx::Status RemoveLauncher(const std::string& release);

// The release whose launcher root/bin/<name> is: the file holds exactly what
// WriteLauncher writes for it, whether a record names the release or not.
// Empty for any other entry.
std::string LauncherRelease(const std::string& root, const std::string& name);

}  // namespace kelp::layout
