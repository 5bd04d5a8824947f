#pragma once

#include <string>

#include "core/config/goproxy_setting.hpp"
#include "core/helper/file.hpp"
#include "core/version/resolve.hpp"
#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::goproxy {

// The release that the first proxy listing it offers for what was asked
// (the newest stable one when nothing was), with ProxyUrl set. An exact
// release name that no list names is asked of the first proxy; anything
// else that no proxy lists is a warning.
errorx::Result<version::Version> ChooseProxyRelease(const config::GoProxySetting& setting,
                                                    const version::AskedRelease& asked);

// Gets release's module zip from release.ProxyUrl (a verified-later copy in
// the cache, else a fetch into it, resumable and retried as for archives),
// computes its h1: hash and proves it against the checksum database unless
// gosumdb is off, then unpacks it into dir as a release tree (dir/go). Sets
// release.Source to where it came from. A zip that fails a proof leaves the
// cache. The zip is returned open.
errorx::Result<platform::File> UnpackFromProxy(version::Version& release, const std::string& dir);

}  // namespace kelp::goproxy
