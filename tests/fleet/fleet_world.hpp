#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/mirror.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tree.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {

inline constexpr const char* kRelease = "go1.22.3";

// The test mirror as the upstream of a fleet, serving one release, and the
// homes of the fleet's machines.
class FleetWorld {
 public:
  FleetWorld();

  Mirror& origin() { return origin_; }
  const Mirror& origin() const { return origin_; }
  const Archive& release() const { return release_; }
  const TempDir& scratch() const { return scratch_; }

  // A fresh home: one machine of the fleet.
  std::string NewHome();
  // kelp's environment in home, with the index and archives under base
  // ("http://127.0.0.1:PORT"): /dl/index.json and /go/.
  std::map<std::string, std::string> Env(const std::string& home, const std::string& base) const;

  // Why the release is not installed in home as published; empty if it is.
  std::string InstalledDifference(const std::string& home) const;
  // Runs search and install of the release in home with env, and expects
  // both to work and the tree to be the published one.
  void ExpectSearchAndInstall(const std::string& home, const std::map<std::string, std::string>& env) const;

  // The bytes of the archive that the origin answered, over all requests.
  long long ArchiveBytesServed() const;
  // The origin's answers for the index.
  int IndexRequestsServed() const;

 private:
  TempDir scratch_;
  Mirror origin_;
  Archive release_;
  int homes_ = 0;
};

}  // namespace kelp::testing
