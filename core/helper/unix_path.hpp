#pragma once

#include <string>

namespace kelp::helper {

// The volume name at the front of a path by Windows rules when `windows` is
// set ("C:", or "\\server\share" of a UNC path), and always empty otherwise.
std::string VolumeName(const std::string& path, bool windows);

// A path with a volume name in the form Git Bash understands:
// C:\Users\me becomes /c/Users/me. A path without one comes back unchanged.
std::string ToUnixPathOn(const std::string& path, bool windows);

// ToUnixPathOn by the rules of the system kelp was built for.
std::string ToUnixPath(const std::string& path);

}  // namespace kelp::helper
