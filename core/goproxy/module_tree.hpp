#pragma once

#include <string>

#include "pkg/errorx/result.hpp"

namespace kelp::goproxy {

// Turns a toolchain module unpacked into dir (dir/golang.org/toolchain@<version>/...)
// into a release tree, dir/go, as the go command leaves it: the module's
// directory becomes go/; where bin/go lacks an execute bit (module zips need
// record none), every file under bin/ and pkg/tool/ and the lib/ files named
// go_*_*_exec get one; beside each _go.mod (a module zip cannot hold nested
// go.mod files) a go.mod with its content.
errorx::Status MakeReleaseTree(const std::string& dir, const std::string& module_version);

}  // namespace kelp::goproxy
