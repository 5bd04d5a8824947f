#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/module/zip_directory.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::zip {

// A piece of a member's unpacked content; it stays valid while held.
struct ChunkBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
};
using Chunk = std::shared_ptr<const ChunkBytes>;

// A member's content in order. Next gives the next chunk, null at the end,
// or the error that stopped it: data beyond the archive, damaged deflate
// data, more or fewer bytes than recorded, a CRC-32 mismatch (checked once
// the content is complete, so every chunk comes before it).
class MemberContent {
 public:
  virtual ~MemberContent() = default;
  virtual errorx::Result<Chunk> Next() = 0;
};

// Where the members go, one at a time in archive order.
class MemberVisitor {
 public:
  virtual ~MemberVisitor() = default;
  // An error stops the reading and is ReadZip's result.
  virtual errorx::Status Visit(size_t index, const Member& member, MemberContent& content) = 0;
  // True once the visitor wants no more members (its writers failed, say).
  virtual bool Stopped() const = 0;
};

// How far the reading may run ahead of the visitor. The memory it holds is
// at most about 2 * window + (2 * threads + 4) * chunk: the window, as much
// again in spare whole chunks kept for reuse, each thread's input and the
// chunk it waits to hand over, and the chunks of the member being taken,
// which always moves on even past the window.
struct ReadLimits {
  unsigned threads = 0;  // 0: one per processor, at most 8
  // Bytes of unpacked content waiting for the visitor or held by it.
  size_t window = 64u << 20;
  // The largest piece of content, and of the archive read at once (its
  // directory, a member's compressed data).
  size_t chunk = 256u << 10;
  // Every buffer a whole chunk, reused: no allocation for each member and no
  // heap left in pieces by buffers of every size, at a chunk of the window
  // for each small member.
  bool whole_buffers = false;
};

// Reads the directory, then inflates the members on several threads while
// the visitor takes them in archive order, within the limits.
errorx::Status ReadZip(ZipSource& source, MemberVisitor& visitor, const ReadLimits& limits);
inline errorx::Status ReadZip(ZipSource& source, MemberVisitor& visitor, unsigned threads = 0) {
  return ReadZip(source, visitor, ReadLimits{.threads = threads});
}

}  // namespace kelp::zip
