/*
 * Asks the platform for the length on every call, caching nothing.
 */
#include "core/module/reader.hpp"

#include "core/platform/paths.hpp"

namespace kelp::extract {

errorx::Result<uint64_t> FileReader::Size() {
  auto info = platform::Stat(file_);
  if (!info.ok()) return info.error();
  return info->size;
}

}  // namespace kelp::extract
