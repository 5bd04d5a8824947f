#include "core/version/index_buffer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace kelp::version {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t RoundUp(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

const char IndexBuffer::kEmpty[kPadding] = {};

IndexBuffer::IndexBuffer(IndexBuffer&& other) noexcept { *this = std::move(other); }

IndexBuffer& IndexBuffer::operator=(IndexBuffer&& other) noexcept {
  if (this != &other) {
    mapping_ = std::move(other.mapping_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    max_size_ = other.max_size_;
  }
  return *this;
}

errorx::Result<IndexBuffer> IndexBuffer::MapFile(const platform::File& file, size_t size) {
  IndexBuffer buffer;
  KELP_TRY_ASSIGN(mapping, platform::Mapping::MapFile(file, size, true, kPadding));
  buffer.mapping_ = std::move(*mapping);
  buffer.size_ = size;
  return buffer;
}

errorx::Status IndexBuffer::Reserve(size_t size) {
  if (size <= capacity_) return {};
  const size_t usable = RoundUp(size + kPadding, kHugePage);
  auto mapping = platform::Mapping::Allocate(usable, kHugePage);
  if (!mapping.ok()) return errorx::Plainf("read release index: out of memory for %zu bytes", size);
  if (size_ > 0) std::memcpy(mapping->data(), mapping_.data(), size_);
  mapping_ = std::move(*mapping);
  capacity_ = usable - kPadding;
  return {};
}

errorx::Status IndexBuffer::Append(const char* data, size_t size) {
  if (size_ + size > capacity_) KELP_TRY(Reserve(std::max(size_ + size, std::min(capacity_ * 2, max_size_))));
  std::memcpy(mapping_.data() + size_, data, size);
  size_ += size;
  return {};
}

}  // namespace kelp::version
