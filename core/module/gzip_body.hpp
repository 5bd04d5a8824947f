#pragma once

// Decodes a gzip-encoded response body as it arrives and hands the plain
// bytes to the sink: WinHTTP asks for no encoding of its own accord, so the
// index's compression is undone here, with zlib.
#include <memory>
#include <string>

#include "core/module/net_abi.h"

namespace kelp::net_module {

class GzipBody {
 public:
  GzipBody();
  ~GzipBody();
  GzipBody(const GzipBody&) = delete;
  GzipBody& operator=(const GzipBody&) = delete;

  // False when the bytes do not decode (Failed() is then true) or the sink
  // aborted.
  bool Feed(const char* data, size_t size, const kelp_http_sink& sink);
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  // True once the whole gzip stream was decoded.
  bool Finished() const { return finished_; }

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::string error_;
  bool finished_ = false;
};

}  // namespace kelp::net_module
