#pragma once

#include <string>
#include <vector>

#include "tests/support/mirror.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::testing {

// Debian's Go toolchain packed like an upstream release, built once per
// build tree (packing 12,000 files takes a while), and its version.
struct GoRelease {
  std::string version;  // go1.19.8
  std::string archive;  // the bytes of the .tar.gz
};
GoRelease DebianGoRelease();

// True when Debian's Go is installed (scripts/setup installs golang-1.19);
// tests that need it skip without it.
bool HaveDebianGo();

// Publishes the release on `mirror` under each of `names` (the same archive
// under each name's file name) in an index at /dl/index.json.
void PublishUnderNames(const Mirror& mirror, const GoRelease& release, const std::vector<std::string>& names,
                       const std::string& scratch_dir);

}  // namespace kelp::testing
