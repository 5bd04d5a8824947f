#include "core/version/index_cache.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <utility>

#include "core/config/config.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/layout/owned_names.hpp"
#include "core/layout/root_paths.hpp"
#include "core/platform/memory.hpp"
#include "core/platform/paths.hpp"

namespace kelp::version {

using errorx::Code;
using errorx::Plainf;
using errorx::Result;

namespace {

constexpr platform::Mode kIndexCacheMode = 0644;
// The same limit as for the index from the server.
constexpr uint64_t kMaxIndexBytes = uint64_t{64} << 20;

// True when the file holds exactly these bytes; its time is then moved to
// now, which is all a save of an unchanged index has to do. The index
// changes a few times a month while search runs often, and a rewrite costs
// a sync of some 2 MB. Read in small pieces rather than mapped: a mapped
// copy would count in full towards a search's peak memory.
bool TouchIfSame(const std::string& path, const char* data, size_t size) {
  constexpr size_t kPiece = 64 * 1024;
  auto file = platform::Open(path, platform::kReadOnly | platform::kNoFollow | platform::kNoWait);
  if (!file.ok() || size == 0) return false;
  auto info = platform::Stat(*file);
  if (!info.ok() || info->type != platform::FileType::kFile || info->size != size) return false;
  auto piece = std::make_unique<char[]>(kPiece);
  for (size_t offset = 0; offset < size;) {
    auto n = file->ReadAt(piece.get(), std::min(kPiece, size - offset), offset);
    if (!n.ok() || *n == 0 || std::memcmp(piece.get(), data + offset, *n) != 0) return false;
    offset += *n;
  }
  return file->Touch().ok();
}

// The cache file open, with what it holds; a missing one says how to get it.
// Only a regular file of at most the index's own limit: a link to
// /dev/zero would eat memory, a FIFO would hang the search or the <TAB>.
Result<std::pair<File, platform::FileInfo>> OpenIndexCache(const std::string& path, const char* missing_hint) {
  auto file = platform::Open(path, platform::kReadOnly | platform::kNoFollow | platform::kNoWait);
  if (!file.ok() && file.error().Is(Code::kNotFound))
    return Plainf("no cached release index at %s%s", path.c_str(), missing_hint);
  if (!file.ok() && file.error().Is(Code::kNotDirectory) && platform::LinkStat(path).ok())
    return Plainf("read %s: not a regular file", path.c_str());
  if (!file.ok()) return file.error();
  auto info = platform::Stat(*file);
  if (!info.ok()) return info.error();
  if (info->type != platform::FileType::kFile) return Plainf("read %s: not a regular file", path.c_str());
  if (info->size > kMaxIndexBytes) return Plainf("read %s: larger than 64 MiB", path.c_str());
  return std::pair<File, platform::FileInfo>(std::move(*file), *info);
}

}  // namespace

errorx::Status SaveIndexCache(const char* data, size_t size) {
  auto path = layout::IndexCachePath();
  if (!path.ok()) return path.error();
  if (TouchIfSame(*path, data, size)) return {};
  return WriteFileAtomic(*path, std::string_view(data, size), kIndexCacheMode);
}

Result<CachedIndex> LoadIndexCache() {
  auto path = layout::IndexCachePath();
  if (!path.ok()) return path.error();
  auto opened = OpenIndexCache(*path, ": run kelp search once with the network");
  if (!opened.ok()) return opened.error();
  const auto& [file, info] = *opened;
  CachedIndex cached;
  // Mapped, not read: the copy is only ever replaced by a rename, never
  // changed in place, so the mapped bytes stay as they are.
  auto body = IndexBuffer::MapFile(file, static_cast<size_t>(info.size));
  if (!body.ok()) return body.error();
  cached.body = std::move(*body);
  const int64_t age = static_cast<int64_t>(std::time(nullptr)) - info.modified;
  cached.age_seconds = age > 0 ? age : 0;
  cached.path = *path;
  return cached;
}

Result<MappedIndex> MapIndexCache() {
  auto path = layout::IndexCachePath();
  if (!path.ok()) return path.error();
  auto opened = OpenIndexCache(*path, "");
  if (!opened.ok()) return opened.error();
  auto mapped = platform::Mapping::MapFile(opened->first, static_cast<size_t>(opened->second.size), true);
  if (!mapped.ok()) return mapped.error();
  return MappedIndex(std::move(*mapped));
}

std::string FormatAge(int64_t seconds) {
  struct Unit {
    const char* name;
    int64_t seconds;
  };
  // Each unit takes over once its count would be at least 2.
  static constexpr Unit kUnits[] = {{"day", 86400}, {"hour", 3600}, {"minute", 60}};
  for (const Unit& unit : kUnits) {
    if (seconds >= 2 * unit.seconds)
      return errorx::Sprintf("%lld %ss", static_cast<long long>(seconds / unit.seconds), unit.name);
  }
  return errorx::Sprintf(seconds == 1 ? "%lld second" : "%lld seconds", static_cast<long long>(seconds));
}

}  // namespace kelp::version
