#pragma once

#include "core/helper/file.hpp"
#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::cmd {

// The archive of a release, open at its first byte: from the cache when a
// copy is there that matches the record's digest (or no digest is given),
// else fetched from the mirror into the cache. A partial, failed or
// mismatched download never appears under the archive's name.
errorx::Result<File> DownloadVersion(const Version& version);

}  // namespace kelp::cmd
