/*
 * Unpacks an open archive through the function table of the net module, turning its error text
 * into a Status.
 */
#include "core/download/extract.hpp"

#include "core/module/archive_format.hpp"
#include "core/net/net_module.hpp"

namespace kelp {

errorx::Status Extract(File& file, const std::string& dir, uint64_t archive_size) {
  const std::string& path = file.path();
  // Checked before Api(), so an unknown ending is reported even when the module cannot be had.
  if (archive_format::FormatOf(path) == archive_format::Format::kUnsupported)
    return errorx::Errorf("unsupported archive format: %s", archive_format::ExtensionOf(path).c_str());
  auto api = net::Api();
  if (!api.ok()) return api.error();
  char* error = nullptr;
  if ((*api)->extract(file.fd(), path.c_str(), dir.c_str(), archive_size, &error) != 0) return net::TakeError(error);
  return {};
}

}  // namespace kelp
