#pragma once

#include <string>

#include "core/helper/file.hpp"
#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::download {

// The archive of a release, open at its first byte: from the cache when a
// copy is there that matches the record's digest (or no digest is given),
// else fetched from the mirror into the cache. A partial, failed or
// mismatched download never appears under the archive's name.
errorx::Result<File> DownloadVersion(const version::Version& version);

// Gets the release's archive and unpacks it into dir: a cached copy that
// matches its digest is unpacked from the same descriptor; a fetched tar.gz
// is unpacked while it arrives, a zip archive after. The archive stays
// cached when it is verified but cannot be unpacked; it is returned open.
errorx::Result<File> UnpackRelease(const version::Version& release, const std::string& dir);

}  // namespace kelp::download
