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

// Reads the directory, then inflates the members on up to `threads` threads
// (0: one per processor, at most 8) while the visitor takes them in archive
// order. The content waiting for the visitor is bounded.
errorx::Status ReadZip(ZipSource& source, MemberVisitor& visitor, unsigned threads = 0);

}  // namespace kelp::zip
