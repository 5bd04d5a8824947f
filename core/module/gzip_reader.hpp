#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/module/reader.hpp"
#include "pkg/errorx/result.hpp"

struct inflate_state;

namespace kelp::extract {

// Decompresses a gzip stream with ISA-L's inflate. Members that follow one
// another are read as one stream; each member's header is parsed and its
// CRC-32 and length trailer checked. A stream that ends inside a member, and
// bytes after a member that do not start another, are errors.
class GzipReader {
 public:
  explicit GzipReader(Reader& source);
  ~GzipReader();
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Fills buffer with up to size decompressed bytes; fewer only at the end of
  // the stream, and 0 once it has ended.
  errorx::Result<size_t> Read(void* buffer, size_t size);

 private:
  errorx::Status Refill();
  void StartMember();

  Reader& source_;
  std::unique_ptr<inflate_state> state_;
  std::unique_ptr<uint8_t[]> input_;
  bool source_ended_ = false;
  bool in_member_ = false;
  bool any_member_ = false;
  bool ended_ = false;
};

}  // namespace kelp::extract
