/*
 * Publishes one generated release and its index on a test mirror and points kelp at them, directly
 * or through a server in front. The constructor fixes the paths go/ and dl/index.json; Env builds
 * URLs from them and the two counters match requests against them. These must change together, or
 * the counters stay at zero.
 */
#include "tests/fleet/fleet_world.hpp"

#include <gtest/gtest.h>

#include "core/version/version.hpp"
#include "tests/support/platform_names.hpp"

namespace kelp::testing {

FleetWorld::FleetWorld() {
  // One file larger than the tests' slice of 16 kB, so that the archive is
  // fetched and served in several slices.
  release_ = MakeArchive(scratch_, kRelease, {4, 300, 100000}, 13);
  origin_.AddFile("go/" + release_.filename, release_.bytes);
  Version file = IndexFile(kRelease, kOs, kArch, "archive", release_.bytes.size(), release_.sha256);
  file.Filename = release_.filename;
  origin_.AddFile("dl/index.json", IndexJson({{kRelease, true, {file}}}));
}

// The counter rises before use, so the first home is home-1. Only the path is made here.
std::string FleetWorld::NewHome() { return scratch_ / ("home-" + std::to_string(++homes_)); }

std::map<std::string, std::string> FleetWorld::Env(const std::string& home, const std::string& base) const {
  auto env = CleanEnv(home);
  env["KELP_VERSION"] = base + "/dl/index.json";
  env["KELP_MIRROR"] = base + "/go/";
  return env;
}

std::string FleetWorld::InstalledDifference(const std::string& home) const {
  return TreeDifference(release_.tree, ListTree(home + "/.kelp/store/" + kRelease));
}

// env must be built for the same home, where the tree is compared. A failed search does not stop
// the install.
void FleetWorld::ExpectSearchAndInstall(const std::string& home, const std::map<std::string, std::string>& env) const {
  const ProcessResult search = RunKelp({"search"}, env);
  EXPECT_EQ(search.exit_code, 0) << search.err;
  EXPECT_NE(search.out.find(kRelease), std::string::npos) << search.out;
  const ProcessResult install = RunKelp({"install", kRelease}, env);
  EXPECT_EQ(install.exit_code, 0) << install.err;
  EXPECT_EQ(InstalledDifference(home), "");
}

// Partial answers add up: slices fetched once each sum to the archive's size, a repeated one
// exceeds it.
long long FleetWorld::ArchiveBytesServed() const {
  long long bytes = 0;
  for (const Mirror::Served& served : origin_.ServedRequests())
    if (served.path == "/go/" + release_.filename) bytes += served.bytes;
  return bytes;
}

int FleetWorld::IndexRequestsServed() const {
  int count = 0;
  for (const Mirror::Served& served : origin_.ServedRequests()) count += served.path == "/dl/index.json";
  return count;
}

}  // namespace kelp::testing
