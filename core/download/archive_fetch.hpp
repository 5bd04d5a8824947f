#pragma once

#include <optional>
#include <string>

#include "core/helper/file.hpp"
#include "core/version/catalogue.hpp"
#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::download {

// A fetched archive under its name in the cache, open at its first byte.
struct FetchedArchive {
  File file;
  // Set when the archive was unpacked while it arrived: that result.
  std::optional<errorx::Status> extracted;
};

// Fetches the archive of `version` into the cache. The bytes land in a
// partial file that survives a broken or interrupted transfer: the next try
// (a retry of this run, or a later run) asks only for the rest, and starts
// from zero when the server's answer does not fit onto what is there.
// Transient failures (refused or reset connections, cut bodies, stalls, 5xx
// answers) are retried three times after 1, 2 and 4 seconds, each with a
// tip line. The digest follows the file as it grows; a mismatch after a
// resumed transfer fetches once more from zero. With `stream_dir` a tar.gz
// is also unpacked there as it arrives. Only a file that matches its digest
// gets the archive's name.
errorx::Result<FetchedArchive> FetchArchive(const version::Version& version, const version::DownloadURL& download,
                                            const std::string& cache_dir, const std::string& stream_dir);

}  // namespace kelp::download
