#include "core/platform/memory.hpp"

#include <utility>

#include "core/platform/windows_support.hpp"

namespace kelp::platform {

using errorx::Result;

namespace {

size_t RoundUp(size_t size, size_t unit) { return (size + unit - 1) / unit * unit; }

// A mapped view and fresh pages are released differently: the region is
// tagged by the low bit of region_size_ (sizes are page multiples otherwise).
void Release(void* region, size_t region_size) {
  if (region == nullptr) return;
  if ((region_size & 1) != 0) {
    ::UnmapViewOfFile(region);
  } else {
    ::VirtualFree(region, 0, MEM_RELEASE);
  }
}

}  // namespace

Result<Mapping> Mapping::ReadIntoFreshPages(const File& file, size_t size, size_t zero_tail) {
  auto fresh = Allocate(size + zero_tail, 4096);
  if (!fresh.ok()) return fresh;
  for (size_t done = 0; done < size;) {
    KELP_TRY_ASSIGN(n, file.ReadAt(fresh->data_ + done, size - done, done));
    if (*n == 0) return errorx::Error("map " + ShownPath(file.path()) + ": the file is shorter than asked");
    done += *n;
  }
  fresh->size_ = size;
  return fresh;
}

Mapping::Mapping(Mapping&& other) noexcept { *this = std::move(other); }

Mapping& Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    Release(region_, region_size_);
    region_ = std::exchange(other.region_, nullptr);
    region_size_ = std::exchange(other.region_size_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Mapping::~Mapping() { Release(region_, region_size_); }

Result<Mapping> Mapping::MapFile(const File& file, size_t size, bool preload, size_t zero_tail) {
  if (size == 0) return Mapping();
  // A view ends with its last page, zero past the file's end; a tail longer
  // than what that page leaves is read into fresh pages instead.
  if (zero_tail > RoundUp(size, 4096) - size) return ReadIntoFreshPages(file, size, zero_tail);
  HANDLE section = ::CreateFileMappingW(HandleOf(file.handle()), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (section == nullptr) return SystemError("map", file.path(), ::GetLastError());
  void* view = ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, size);
  const DWORD error = ::GetLastError();
  // The view keeps the section alive.
  ::CloseHandle(section);
  if (view == nullptr) return SystemError("map", file.path(), error);
  // One read a page brings the file in now, as MAP_POPULATE does.
  if (preload) {
    volatile const char* bytes = static_cast<const char*>(view);
    for (size_t offset = 0; offset < size; offset += 4096) (void)bytes[offset];
  }
  return Mapping(view, RoundUp(size, 2) | 1, static_cast<char*>(view), size);
}

Result<Mapping> Mapping::Allocate(size_t size, size_t alignment) {
  const size_t region_size = RoundUp(size, alignment) + alignment;
  void* region = ::VirtualAlloc(nullptr, region_size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (region == nullptr)
    return errorx::Error(errorx::Sprintf("out of memory for %llu bytes", static_cast<unsigned long long>(size)));
  auto* data = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(region), alignment));
  return Mapping(region, RoundUp(region_size, 2), data, size);
}

void ReleaseCodePages() {}

}  // namespace kelp::platform
