#pragma once

#include <string>
#include <vector>

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp {

// The archives of the release index for this system and processor, sorted by
// release name (newest first unless `ascend`); releases not marked stable are
// kept only with `unstable`.
errorx::Result<std::vector<Version>> GetRemoteVersion(bool ascend, bool unstable);

struct DownloadURL {
  std::string url;
  std::string filename;  // go1.22.3.linux-amd64.tar.gz
};

// The archive's file name and its URL under the mirror.
errorx::Result<DownloadURL> ChooseDownloadURL(const std::string& version);

}  // namespace kelp
