#pragma once

#include <string>
#include <vector>

#include "tests/support/world.hpp"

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

// Publishes the release in the world under each of `names`: the same
// archive under each name's file name.
void PublishUnderNames(World& world, const GoRelease& release, const std::vector<std::string>& names);

}  // namespace kelp::testing
