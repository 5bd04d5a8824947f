/*
 * Unpacks an archive from a file descriptor, choosing tar.gz or zip by the path's ending, and
 * reports failure as a C string.
 */
#include <string.h>

#include <stop_token>

#include "core/download/archive_format.hpp"
#include "core/download/extract_archive.hpp"
#include "core/download/reader.hpp"
#include "core/net/module_parts.hpp"

namespace kelp::net_module {

namespace {

errorx::Status Extract(int fd, const std::string& path, const std::string& dir) {
  extract::FdReader reader(fd, path);
  // A default-made token has no stop source, so no stop is ever requested through it.
  const std::stop_token never_cancelled;
  switch (archive_format::FormatOf(path)) {
    case archive_format::Format::kTarGzip: return extract::ExtractTarGzip(never_cancelled, reader, dir);
    case archive_format::Format::kZip: return extract::ExtractZip(never_cancelled, reader, dir);
    case archive_format::Format::kUnsupported: break;
  }
  return errorx::Plainf("unsupported archive format: %s", archive_format::ExtensionOf(path).c_str());
}

}  // namespace

// On failure error receives a strdup copy, to be released with free; on success it is left
// untouched.
int ExtractArchive(int fd, const char* path, const char* dir, char** error) {
  // Standard exceptions become an error text here, so they do not cross the C-style interface.
  try {
    const errorx::Status status = Extract(fd, path, dir);
    if (status.ok()) return 0;
    *error = ::strdup(status.error().Text().c_str());
  } catch (const std::exception& fault) {
    *error = ::strdup(fault.what());
  }
  return 1;
}

}  // namespace kelp::net_module
