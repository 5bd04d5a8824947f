#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/version/catalogue_records.hpp"
#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::version {

// The archives of the release index for this system and processor, sorted by
// release name (newest first unless `ascend`); releases not marked stable are
// kept only with `unstable`. An index that reads is kept as the cached copy.
// An index that is the copy whole gives the archives kept beside it, unless
// `installing`.
errorx::Result<Catalogue> GetRemoteCatalogue(bool ascend, bool unstable, bool installing = false);
// The same as full records, for install.
errorx::Result<std::vector<Version>> GetRemoteVersion(bool ascend, bool unstable);

struct CachedCatalogue {
  Catalogue archives;
  int64_t age_seconds = 0;
};

// The same selection from the cached copy alone, with the copy's age; never
// touches the network. Its digests may be old: nothing installs from it.
errorx::Result<CachedCatalogue> GetCachedCatalogue(bool ascend, bool unstable);

struct DownloadURL {
  std::string url;
  std::string filename;  // go1.22.3.linux-amd64.tar.gz
};

// The archive's file name and its URL under the mirror.
errorx::Result<DownloadURL> ChooseDownloadURL(const std::string& version);

}  // namespace kelp::version
