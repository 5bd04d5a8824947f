#pragma once

#include <string>

#include "core/platform.hpp"
#include "tests/support/target.hpp"

// The platform the product looks for in the release index. Fixtures name the
// same one, so the suite runs on every system kelp builds for.
namespace kelp::testing {

inline const std::string kOs = kTargetWindows ? "windows" : platform::kGoos;
inline const std::string kArch = kTargetWindows ? "amd64" : platform::kGoarch;
// As `go version` and `kelp version` print it: "linux/amd64".
inline const std::string kGoPlatform = kOs + "/" + kArch;

// The go program of a release tree, below its go/bin: "go", "go.exe".
inline const std::string kGoProgram = kTargetWindows ? "go.exe" : "go";

// The name of a release's launcher in kelp's bin: "go1.22.3", "go1.22.3.cmd".
inline std::string LauncherName(const std::string& version) { return kTargetWindows ? version + ".cmd" : version; }

// The release archive's file name for this platform: "go1.22.3.linux-amd64.tar.gz".
inline std::string ArchiveName(const std::string& version) {
  return version + "." + kOs + "-" + kArch + "." + platform::ArchiveExtension(kOs.c_str());
}

}  // namespace kelp::testing
