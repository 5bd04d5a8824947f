#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "core/module/extract_handler.hpp"
#include "pkg/errorx/result.hpp"

struct archive;

namespace kelp::extract {

// The bytes behind a libarchive reader, handed over through its callbacks.
class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  // The next block, valid until the next call; empty at the end.
  virtual errorx::Result<std::span<const uint8_t>> Read() = 0;
  // lseek semantics; only sources of seekable formats support it.
  virtual errorx::Result<int64_t> Seek(int64_t offset, int whence);
  // Keeps [data, data + size) of the last block valid while the result is
  // held; null when the source cannot (the bytes must then be copied).
  virtual std::shared_ptr<const void> Hold(const void* data, size_t size);

  // Why the last callback failed: the source's own error says more than the
  // reader's retelling of it.
  std::optional<errorx::Error> failure;
};

struct ArchiveFree {
  void operator()(struct archive* handle) const;
};
using ArchiveHandle = std::unique_ptr<struct archive, ArchiveFree>;

// A tar reader over source. Long names and extended headers
// are merged into their entries; global headers never show.
errorx::Result<ArchiveHandle> OpenTarReader(ArchiveSource& source);

// What a link entry holds: nothing (tar stores no data for links) or its
// target's text (zip stores the target as the entry's data).
enum class LinkContent { kNone, kTargetText };

// Turns the failure of one entry into the walk's error.
using WrapFailure = std::function<errorx::Error(const EntryFailure&)>;

// Hands every entry to handler in archive order. A reader error is returned
// as it is; the failure of the earliest failing entry goes through wrap.
errorx::Status WalkArchive(struct archive* handle, ArchiveSource& source, EntryHandler& handler, LinkContent links,
                           const WrapFailure& wrap);

}  // namespace kelp::extract
