#pragma once

#include <cstdint>
#include <string>

#include "core/helper/file.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp {

// Unpacks the archive open in file into dir, which need not exist; the
// format follows the file's path: one ending in "tar.gz" is a gzip-compressed
// tar read from the file's current position, one ending in "zip" a zip
// archive. Any other ending is the "error" kind "unsupported archive format:
// <extension>". Entries keep their stored names below dir (go/bin/go lands in
// <dir>/go/bin/go); an entry that would leave dir is refused, and so is
// unpacking more than 64 times archive_size (0 when unknown: the bytes read
// stand in), more than 16 GiB or more than a million entries. The file stays
// open.
errorx::Status Extract(File& file, const std::string& dir, uint64_t archive_size = 0);

}  // namespace kelp
