#include "core/platform/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "core/platform/posix_support.hpp"

namespace kelp::platform {

using errorx::Result;

namespace {

size_t RoundUp(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

// The member initializers have already set region_ to null, so the assignment finds nothing to
// unmap.
Mapping::Mapping(Mapping&& other) noexcept { *this = std::move(other); }

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    if (region_ != nullptr) ::munmap(region_, region_size_);
    region_ = std::exchange(other.region_, nullptr);
    region_size_ = std::exchange(other.region_size_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Mapping::~Mapping() {
  if (region_ != nullptr) ::munmap(region_, region_size_);
}

Result<Mapping> Mapping::MapFile(const File& file, size_t size, bool preload, size_t zero_tail) {
  if (size == 0) return Mapping();
  const int flags = MAP_PRIVATE | (preload ? PreloadMapFlag() : 0);
  if (zero_tail == 0) {
    void* region = ::mmap(nullptr, size, PROT_READ, flags, Descriptor(file.handle()), 0);
    if (region == MAP_FAILED) return SystemError("map", file.path(), errno);
    return Mapping(region, size, static_cast<char*>(region), size);
  }
  // Zero pages first, then the file over their start: the bytes of the last
  // file page past its end read as zero too, so the tail is there whatever
  // the size.
  const size_t region_size = RoundUp(size + zero_tail, static_cast<size_t>(::sysconf(_SC_PAGESIZE)));
  void* region = ::mmap(nullptr, region_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return SystemError("map", file.path(), errno);
  if (::mmap(region, size, PROT_READ, flags | MAP_FIXED, Descriptor(file.handle()), 0) == MAP_FAILED) {
    const int err = errno;
    ::munmap(region, region_size);
    return SystemError("map", file.path(), err);
  }
  return Mapping(region, region_size, static_cast<char*>(region), size);
}

Result<Mapping> Mapping::Allocate(size_t size, size_t alignment) {
  // An aligned start needs up to one alignment more; the start is skipped to.
  const size_t region_size = RoundUp(size, alignment) + alignment;
  void* region = ::mmap(nullptr, region_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return errorx::Error(errorx::Sprintf("out of memory for %zu bytes", size));
  auto* data = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(region), alignment));
  AdviseHugePages(data, RoundUp(size, alignment), alignment);
  return Mapping(region, region_size, data, size);
}

}  // namespace kelp::platform
