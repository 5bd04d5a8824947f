#pragma once

#include <string>

#include "core/platform/file.hpp"
#include "pkg/errorx/result.hpp"

// Entries with unique names, for content that gets its final name only once
// complete. The name is prefix followed by six characters.
namespace kelp::platform {

// Makes a new file in dir, readable and writable by its owner only (0600)
// until the caller sets its mode, so a copy of a secret is never readable by
// others, not even after a kill leaves it behind.
errorx::Result<File> MakeTempFile(const std::string& dir, const std::string& prefix);

// Makes a new directory in dir, open to its owner only (0700).
errorx::Result<std::string> MakeTempDir(const std::string& dir, const std::string& prefix);

}  // namespace kelp::platform
