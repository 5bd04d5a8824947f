#pragma once

#include <string>
#include <vector>

#include "core/check/doctor.hpp"

namespace kelp::check {

// The shell's side, for the version in use whose tree is `tree` (empty when
// none is) under `root`: a go on PATH ahead of kelp's, a GOROOT other than
// what kelp sets, kelp's launchers off PATH, and an rc file without a line
// that evaluates kelp profile.
void CheckShell(const ShellView& shell, const std::string& root, const std::string& tree, std::vector<Problem>& found);

// True when kelp's lines were evaluated in the shell: its GOROOT, or the
// first go on its PATH, lies under `root`.
bool RunsKelpsGo(const ShellView& shell, const std::string& root);

// The line that evaluates the linked profile in the shell SHELL names, as
// the README gives it for the rc file.
std::string LinkedProfileLine(const ShellView& shell);

}  // namespace kelp::check
