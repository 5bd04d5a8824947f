#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/file.hpp"
#include "core/platform/memory.hpp"
#include "core/platform/paths.hpp"
#include "core/version/catalogue_records.hpp"
#include "core/version/index_buffer.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::version {

// Brings the cached copy up to date with an index as it arrives. While its
// bytes are those of the copy they are only compared, piece by piece, so an
// unchanged index takes no room of its own and costs nothing after its last
// byte; from the first difference on, or without a copy, it is gathered to
// replace the copy. A failure here fails nothing: the copy is a convenience.
class IndexCacheUpdate {
 public:
  // The copy of the index at url; gathering stops at max_size, the index's
  // own limit.
  IndexCacheUpdate(size_t max_size, std::string url) : url_(std::move(url)), changed_(max_size) {}

  // The index's length when the answer announces it, so that a changed index
  // is gathered into room of the right size.
  void Expect(size_t size) { expected_ = size; }
  // The next bytes of the index, in order.
  void Feed(const char* data, size_t size);
  // Only for an index that read whole: moves the copy's time to now when the
  // bytes were the same, else replaces the copy atomically, writes its
  // release names beside it, and drops the copies of the URLs used longest
  // ago beyond layout::kIndexCacheCopies.
  // `archives` gives the lines of the archives file (AppendArchiveLine),
  // asked for only when a copy is written or lacks them.
  errorx::Status Save(const std::function<std::string()>& archives = nullptr);

  // Whether every byte fed so far is the copy's, and whether the index
  // was the copy whole.
  bool Same() const { return same_; }
  bool Unchanged() const { return same_ && received_ == cached_size_; }
  // The archives beside an unchanged copy, as ReadCachedArchives reads
  // them; false when the index changed or they cannot stand for it.
  bool ReadArchives(bool unstable, Catalogue& into);
  // The first `size` bytes fed, handed to `to` again: bytes that were the
  // copy's, for a reader that starts only once the index turns out changed.
  errorx::Status Replay(size_t size, const std::function<errorx::Status(const char*, size_t)>& to);
  // Whether the index was the copy whole, and the copy is this file.
  bool IsUnchangedCopy(const platform::FileInfo& copy) const;
  size_t received() const { return received_; }

 private:
  void Open();
  bool Matches(const char* data, size_t size);
  void Gather(const char* data, size_t size);
  void StartGathering(size_t coming);

  std::string url_;
  bool opened_ = false;
  bool same_ = false;             // every byte so far is the copy's
  bool failed_ = false;           // gathering failed: nothing is saved
  bool archives_unread_ = false;  // the archives beside the copy failed a check
  errorx::Status path_status_;
  std::string path_;
  platform::File cached_;
  uint64_t cached_size_ = 0;
  std::unique_ptr<char[]> piece_;
  size_t received_ = 0;
  size_t expected_ = 0;
  IndexBuffer changed_;
};

// Replaces the cached copy of the index URL in effect with these bytes, as
// IndexCacheUpdate does.
errorx::Status SaveIndexCache(const char* data, size_t size);

struct CachedIndex {
  IndexBuffer body;  // empty until mapped
  platform::FileInfo info;
  int64_t age_seconds = 0;  // since the fetch; 0 for a time in the future
  std::string path;
  platform::File file;

  // The copy's bytes into body, for a reader that parses them.
  errorx::Status MapBody();
};

// The cached copy of the index URL in effect, opened read-only, its bytes
// mapped unless not `with_body` (the archives beside it may do). A missing
// copy is an error that says how to get one.
errorx::Result<CachedIndex> LoadIndexCache(bool with_body = true);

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

// The text of the archives file for a copy of these bytes and identity:
// a stamp line, then one archive a line, its fields separated by tabs
// (size, stable 0 or 1, version, digest, file name).
struct ArchiveLine {
  std::string_view version, filename, sha256;
  uint64_t size;
  bool stable;
};
std::string ArchivesStamp(const platform::FileInfo& copy);
void AppendArchiveLine(std::string& out, const ArchiveLine& archive);
// The archives written beside the cached copy that `cached` loaded, stable
// ones unless `unstable`, added to `into`, which keeps the file's text;
// false when there are none or they are not that copy's (its size or
// identity differ) or a line is not one kelp writes: `into` is then to be
// dropped.
bool ReadCachedArchives(const CachedIndex& cached, bool unstable, Catalogue& into);
// The same for the copy at copy_path, before any index arrives; the copy's
// size and identity when the archives were its own.
std::optional<platform::FileInfo> ReadArchivesOfCopy(const std::string& copy_path, bool unstable, Catalogue& into);

// The release names of the cached copy, as ReleaseNamesIn gives them: from
// the few KB written beside the copy, else from the copy itself. Empty
// without a copy.
std::vector<std::string> CachedReleaseNames();

// An age as people say it: "40 seconds", "3 minutes", "5 hours", "2 days".
std::string FormatAge(int64_t seconds);

}  // namespace kelp::version
