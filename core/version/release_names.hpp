#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/helper/byte_block.hpp"

namespace kelp::version {
// In the form its scan was built in (see core/helper/byte_block.hpp).
inline namespace KELP_BYTES_NAMESPACE {

// The release names in a cached release index, newest first, each once:
// the version of every release that lists at least one file, where that
// version is a valid release name (the words go into a shell's command
// line). From an index that the module's reader accepts, these are the
// names of the releases it reads; from other text, those found before the
// fault. It builds nothing but the names, so that completion can run it at
// every <TAB> without loading the module.
std::vector<std::string> ReleaseNamesIn(std::string_view index);

}  // namespace KELP_BYTES_NAMESPACE
}  // namespace kelp::version
