#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/platform_names.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {

// The real toolchains the tests install, each packed as its upstream release
// by tests/support/make_go_archive.sh once per build tree (packing some
// 12,000 files takes seconds, a cross-built one half a minute).
enum class GoTree {
  kMachine,  // the machine's current Go: the tree `go env GOROOT` names (go1.26.8)
  kNext,     // go1.27.3, the toolchain module the go command fetched into the module cache
  kDebian,   // Debian's Go 1.19 at /usr/lib/go-1.19: the old layout, with pkg/*.a and deep paths
};

// The one release newer than the machine's that a machine carries.
inline constexpr const char* kNextGo = "go1.27.3";

struct GoRelease {
  std::string version;  // go1.26.8
  std::string path;     // the archive in the build tree
  std::string sha256;
  // Why the release cannot be had on this machine, in one line; empty when
  // it can.
  std::string skip;
  std::string Bytes() const { return ReadFile(path); }
};

// The release of `tree` for a system (default the one the tests run for; any
// other is cross-built). A failure to pack is a test failure, not a skip.
GoRelease RealGo(GoTree tree, const std::string& goos = kOs, const std::string& goarch = kArch);

// Why the go of a tree cannot run where the suite runs it, in one line;
// empty when it can. Under Wine 8 only Debian's Go 1.19 starts: the go.exe
// of the newer trees needs bcryptprimitives.dll, which Wine 8 lacks.
std::string WhyGoCannotRun(GoTree tree);

// Publishes the release in the world under each of `names`: the same
// archive under each name's file name, with its true size and digest.
void PublishUnderNames(World& world, const GoRelease& release, const std::vector<std::string>& names);

}  // namespace kelp::testing

// Skips the test, before any packing, when the tree's go cannot run here.
#define KELP_RUNNABLE_GO_OR_SKIP(tree) \
  if (const std::string why = ::kelp::testing::WhyGoCannotRun(tree); !why.empty()) GTEST_SKIP() << why

// Declares `name` as the release of the tree, or skips the test with the line
// that says why it is absent.
#define KELP_REAL_GO_OR_SKIP(name, ...)                                         \
  const ::kelp::testing::GoRelease name = ::kelp::testing::RealGo(__VA_ARGS__); \
  if (!name.skip.empty()) GTEST_SKIP() << name.skip
