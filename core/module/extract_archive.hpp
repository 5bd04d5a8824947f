#pragma once

#include <string>

#include "core/module/reader.hpp"
#include "core/module/unpack_limits.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::extract {

// Unpacks a gzip-compressed tar archive read forward from reader into dir.
// A bad gzip header, a damaged tar header or an early end is the reader's
// error as it is; an entry that cannot be written stops the walk with
// "handling file: <name>: <error>", and so does passing a limit. The gzip
// trailers are checked to the end of the stream, also after the last entry.
errorx::Status ExtractTarGzip(Reader& reader, const std::string& dir, const UnpackLimits& limits = {});

// Unpacks a zip archive into dir, reading it by offset. Errors: "determining
// stream size: ..." when it cannot be measured by seeking, the zip reader's
// error for a damaged directory, "handling file <index>: <name>: <error>" for
// an entry that cannot be written (a CRC-32 mismatch among them) or that
// passes a limit, the archive's size being at least its measured length.
errorx::Status ExtractZip(SeekableReader& reader, const std::string& dir, const UnpackLimits& limits = {});

}  // namespace kelp::extract
