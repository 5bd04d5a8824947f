/*
 * Inflates a gzip body piece by piece through one zlib stream that lives across Feed calls. Output
 * passes through a fixed buffer to the sink, and a decoding error is kept, so later calls fail at
 * once.
 */
#include "core/module/gzip_body.hpp"

#include <zlib.h>

#include <vector>

namespace kelp::net_module {

struct GzipBody::Stream {
  z_stream z = {};
  // Set only when inflateInit2 succeeded, so the destructor ends no stream that was never started.
  bool open = false;
  std::vector<unsigned char> out = std::vector<unsigned char>(256 * 1024);
};

GzipBody::GzipBody() : stream_(std::make_unique<Stream>()) {
  // 16 + MAX_WBITS: the gzip wrapper, not zlib's.
  stream_->open = inflateInit2(&stream_->z, 16 + MAX_WBITS) == Z_OK;
  if (!stream_->open) error_ = "start zlib: out of memory";
}

GzipBody::~GzipBody() {
  if (stream_->open) inflateEnd(&stream_->z);
}

bool GzipBody::Feed(const char* data, size_t size, const kelp_http_sink& sink) {
  if (Failed()) return false;
  z_stream& z = stream_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z.avail_in = static_cast<uInt>(size);
  // Inflate keeps output back when the buffer fills: go on until it has
  // room to spare.
  do {
    z.next_out = stream_->out.data();
    z.avail_out = static_cast<uInt>(stream_->out.size());
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      error_ = std::string("decode the gzip body: ") + (z.msg != nullptr ? z.msg : "bad data");
      return false;
    }
    finished_ = rc == Z_STREAM_END;
    const size_t produced = stream_->out.size() - z.avail_out;
    if (produced > 0 && sink.on_body != nullptr && sink.on_body(sink.context, stream_->out.data(), produced) != 0)
      return false;
    // No progress was possible, which is no error: if output exactly fills the buffer as the input
    // runs out, the extra pass produces nothing and stops here.
    if (rc == Z_BUF_ERROR) break;
  } while ((z.avail_in > 0 || z.avail_out == 0) && !finished_);
  return true;
}

}  // namespace kelp::net_module
