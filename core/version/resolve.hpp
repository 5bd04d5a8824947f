#pragma once

#include <string>
#include <vector>

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp {

// The release that a go-prefixed name means among `releases`: the release of
// that exact name always (go1.20 is the real release go1.20); failing that,
// for a language version such as go1.22, the newest release of that line that
// is marked Stable and carries no pre-release. Null when neither exists.
const Version* ResolveRelease(const std::string& name, const std::vector<Version>& releases);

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

}  // namespace kelp
