#pragma once

#include <cstddef>
#include <cstdint>

#include "core/platform/file.hpp"
#include "core/platform/memory.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::version {

// The release index as it arrives: a growable buffer in its own anonymous
// mapping, advised to use huge pages, so that a 2 MB index costs one page
// fault instead of some five hundred. The kPadding bytes after its end are
// zero: the index reader may read them.
class IndexBuffer {
 public:
  static constexpr size_t kPadding = 64;

  // Growth stops at max_size, so that a buffer filled up to it never holds
  // twice that; a larger Reserve or Append still succeeds.
  explicit IndexBuffer(size_t max_size = SIZE_MAX) : max_size_(max_size) {}
  IndexBuffer(IndexBuffer&& other) noexcept;
  IndexBuffer& operator=(IndexBuffer&& other) noexcept;
  IndexBuffer(const IndexBuffer&) = delete;
  IndexBuffer& operator=(const IndexBuffer&) = delete;

  // The first size bytes of file, mapped read-only and followed by the zero
  // padding, so nothing is copied or zeroed twice. A later Append moves them
  // into a buffer of their own.
  static errorx::Result<IndexBuffer> MapFile(const platform::File& file, size_t size);

  // Makes room for size bytes in all; an error when memory runs out.
  errorx::Status Reserve(size_t size);
  errorx::Status Append(const char* data, size_t size);

  const char* data() const { return mapping_.data() != nullptr ? mapping_.data() : kEmpty; }
  size_t size() const { return size_; }

 private:
  static const char kEmpty[];

  platform::Mapping mapping_;
  size_t size_ = 0;
  size_t capacity_ = 0;  // what the mapping may hold before the padding
  size_t max_size_ = SIZE_MAX;
};

}  // namespace kelp::version
