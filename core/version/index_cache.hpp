#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/platform/memory.hpp"
#include "core/version/index_buffer.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::version {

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
  explicit MappedIndex(platform::Mapping mapping) : mapping_(std::move(mapping)) {}

  std::string_view text() const { return {mapping_.data(), mapping_.size()}; }

 private:
  platform::Mapping mapping_;
};

// The cached copy mapped, or an error as LoadIndexCache gives it.
errorx::Result<MappedIndex> MapIndexCache();

// An age as people say it: "40 seconds", "3 minutes", "5 hours", "2 days".
std::string FormatAge(int64_t seconds);

}  // namespace kelp::version
