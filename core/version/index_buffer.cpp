#include "core/version/index_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace kelp {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t RoundUp(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

const char IndexBuffer::kEmpty[kPadding] = {};

IndexBuffer::IndexBuffer(IndexBuffer&& other) noexcept { *this = std::move(other); }

IndexBuffer& IndexBuffer::operator=(IndexBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapping_size_ = std::exchange(other.mapping_size_, 0);
    max_size_ = other.max_size_;
  }
  return *this;
}

IndexBuffer::~IndexBuffer() { Release(); }

void IndexBuffer::Release() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapping_size_);
  mapping_ = nullptr;
  data_ = nullptr;
  size_ = capacity_ = mapping_size_ = 0;
}

errorx::Result<IndexBuffer> IndexBuffer::MapFile(int fd, size_t size) {
  IndexBuffer buffer;
  if (size == 0) return buffer;
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Zero pages first, then the file over their start: the bytes of the last
  // file page past its end read as zero too, so the padding is there
  // whatever the size.
  const size_t mapping_size = RoundUp(size + kPadding, page);
  void* mapping = ::mmap(nullptr, mapping_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return errorx::Plainf("map %zu bytes: %s", size, std::strerror(errno));
  if (::mmap(mapping, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) == MAP_FAILED) {
    const int error = errno;
    ::munmap(mapping, mapping_size);
    return errorx::Plainf("map %zu bytes: %s", size, std::strerror(error));
  }
  buffer.data_ = static_cast<char*>(mapping);
  buffer.size_ = size;
  buffer.mapping_ = mapping;
  buffer.mapping_size_ = mapping_size;
  return buffer;
}

errorx::Status IndexBuffer::Reserve(size_t size) {
  if (size <= capacity_) return {};
  const size_t usable = RoundUp(size + kPadding, kHugePage);
  // A huge page must start on a huge-page boundary: map one more and skip to it.
  const size_t mapping_size = usable + kHugePage;
  void* mapping = ::mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return errorx::Plainf("read release index: out of memory for %zu bytes", size);
  auto* data = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(mapping), kHugePage));
  ::madvise(data, usable, MADV_HUGEPAGE);
  if (size_ > 0) std::memcpy(data, data_, size_);
  const size_t kept = size_;
  Release();
  data_ = data;
  size_ = kept;
  capacity_ = usable - kPadding;
  mapping_ = mapping;
  mapping_size_ = mapping_size;
  return {};
}

errorx::Status IndexBuffer::Append(const char* data, size_t size) {
  if (size_ + size > capacity_) KELP_TRY(Reserve(std::max(size_ + size, std::min(capacity_ * 2, max_size_))));
  std::memcpy(data_ + size_, data, size);
  size_ += size;
  return {};
}

}  // namespace kelp
