/*
 * Asks the platform for the open file's size on each call.
 */
#include "core/module/reader.hpp"

#include "core/platform/paths.hpp"

namespace kelp::extract {

errorx::Result<uint64_t> FileReader::Size() {
  KELP_TRY_ASSIGN(info, platform::Stat(file_));
  return info->size;
}

}  // namespace kelp::extract
