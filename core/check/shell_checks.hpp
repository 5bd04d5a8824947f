#pragma once

#include <string>
#include <vector>

#include "core/check/doctor.hpp"

namespace kelp::check {

// The shell's side, for the version in use whose tree is `tree` (empty when
// none is) under `root`: a go on PATH ahead of kelp's, a GOROOT other than
// what kelp sets, and an rc file without a line that evaluates kelp profile.
void CheckShell(const ShellView& shell, const std::string& root, const std::string& tree, std::vector<Problem>& found);

}  // namespace kelp::check
