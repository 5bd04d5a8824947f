#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/config/goproxy_setting.hpp"
#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

// Go releases as versions of the module golang.org/toolchain, the form in
// which the go command installs them from a module proxy.
namespace kelp::goproxy {

inline constexpr const char* kToolchainModule = "golang.org/toolchain";

// v0.0.1-go1.22.3.linux-amd64
std::string ModuleVersion(const std::string& release, const std::string& os, const std::string& arch);
// golang.org/toolchain/@v/<version>.zip, and .../@v/list
std::string ModuleZipPath(const std::string& module_version);
std::string ModuleListPath();
// The directory every entry of the zip lies in: golang.org/toolchain@<version>/
std::string ModuleZipPrefix(const std::string& module_version);

// The releases for os and arch that a proxy's @v/list names, unsorted; a
// name that is no safe release name is skipped, as from the index.
std::vector<version::Version> ListedReleases(std::string_view list, const std::string& os, const std::string& arch);

// The releases for this system from the first proxy that lists any, in
// kelp's order (newest first unless ascend), stable ones only unless
// unstable. Each carries the proxy it came from.
errorx::Result<std::vector<version::Version>> ProxyCatalogue(const config::GoProxySetting& setting, bool ascend,
                                                             bool unstable);

}  // namespace kelp::goproxy
