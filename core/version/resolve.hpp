#pragma once

#include <string>
#include <vector>

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::version {

// A release a user asks for: its go-prefixed name, and whether it means the
// whole language line. Users, and go.mod's `go 1.19` line, mean the line by
// a two-number version without the prefix; go1.19 names the one release.
struct AskedRelease {
  std::string name;
  bool line = false;
  std::string typed{};  // as the user or the module file wrote it: what a hint repeats
};

// What `typed` asks for once CheckVersion has made `name` of it.
AskedRelease AskRelease(const std::string& typed, const std::string& name);

// The release that `asked` means among `releases`. A line means the newest
// of its releases that is marked Stable and carries no pre-release. A name
// means the release of that exact name (go1.20 is the real release go1.20),
// failing that, for a language version such as go1.22, the newest of its
// line. Null when none exists.
const Version* ResolveRelease(const AskedRelease& asked, const std::vector<Version>& releases);

// Marks Stable by the name alone, for records that carry no index flag.
void MarkStableByName(std::vector<Version>& releases);

// The version that a Go module asks for, and the file that says so.
struct ModVersion {
  std::string version;  // as the file writes it: 1.22, 1.21.0 or go1.22.3
  std::string file;
};

// The version that a go.mod or go.work text asks for: its toolchain line,
// else its go line; empty when it has neither.
std::string ModFileVersion(const std::string& text);

// Reads the go.work nearest to `dir` upward, or, when there is none, the
// nearest go.mod: Go itself prefers a workspace over the module inside it.
// A warning when neither exists or the file names no version.
errorx::Result<ModVersion> FindModVersion(const std::string& dir);

}  // namespace kelp::version
