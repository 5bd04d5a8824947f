#pragma once

#include <cstddef>

#include "core/platform/file.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::platform {

// A region of memory from the system, released on destruction: a file mapped
// read-only, or fresh zeroed pages.
class Mapping {
 public:
  Mapping() = default;
  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(Mapping&& other) noexcept;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping();

  // The first size bytes of file, read-only, followed by zero_tail bytes that
  // read as zero (a reader's padding); with preload the pages are read in
  // now rather than on first touch. A size of 0 maps nothing.
  static errorx::Result<Mapping> MapFile(const File& file, size_t size, bool preload, size_t zero_tail = 0);
  // size bytes of zeroed, writable memory whose start is a multiple of
  // alignment (a power of two); asks for huge pages where alignment allows.
  static errorx::Result<Mapping> Allocate(size_t size, size_t alignment);

  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  Mapping(void* region, size_t region_size, char* data, size_t size)
      : region_(region), region_size_(region_size), data_(data), size_(size) {}

  // Where a file cannot be mapped with the tail asked for: a copy instead.
  static errorx::Result<Mapping> ReadIntoFreshPages(const File& file, size_t size, size_t zero_tail);

  void* region_ = nullptr;
  size_t region_size_ = 0;
  char* data_ = nullptr;
  size_t size_ = 0;
};

// Lets go of the pages of program code that this process has mapped so far
// (its own and its libraries'), which the system reads back from the page
// cache at their next use. Code that starting up ran once then no longer
// counts towards the resident memory of a long transfer. Data is never
// touched. Does nothing where the system keeps no such mappings.
void ReleaseCodePages();

}  // namespace kelp::platform
