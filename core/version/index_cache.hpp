#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/version/index_buffer.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp {

// Replaces the cached copy with these bytes, atomically.
errorx::Status SaveIndexCache(const char* data, size_t size);

struct CachedIndex {
  IndexBuffer body;
  int64_t age_seconds = 0;  // since the fetch; 0 for a time in the future
  std::string path;
};

// The cached copy, opened read-only. A missing copy is an error that says
// how to get one.
errorx::Result<CachedIndex> LoadIndexCache();

// The cached copy's bytes mapped read-only, for a reader that needs no
// padding behind them and must be quick (completion at every <TAB>).
class MappedIndex {
 public:
  MappedIndex(const void* data, size_t size) : data_(data), size_(size) {}
  MappedIndex(MappedIndex&& other) noexcept : data_(other.data_), size_(other.size_) { other.data_ = nullptr; }
  MappedIndex& operator=(MappedIndex&&) = delete;
  MappedIndex(const MappedIndex&) = delete;
  MappedIndex& operator=(const MappedIndex&) = delete;
  ~MappedIndex();

  std::string_view text() const { return {static_cast<const char*>(data_), size_}; }

 private:
  const void* data_;
  size_t size_;
};

// The cached copy mapped, or an error as LoadIndexCache gives it.
errorx::Result<MappedIndex> MapIndexCache();

// An age as people say it: "40 seconds", "3 minutes", "5 hours", "2 days".
std::string FormatAge(int64_t seconds);

}  // namespace kelp
