#include "core/version/index_cache.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/config.hpp"
#include "core/config/root_paths.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/release_name.hpp"
#include "core/platform/memory.hpp"
#include "core/platform/paths.hpp"
#include "core/root/owned_names.hpp"
#include "core/version/release_names.hpp"

namespace kelp::version {

using errorx::Code;
using errorx::Plainf;
using errorx::Result;

namespace {

constexpr platform::Mode kIndexCacheMode = 0644;
// The same limit as for the index from the server.
constexpr uint64_t kMaxIndexBytes = uint64_t{64} << 20;

// Compared in pieces this large, read into a buffer of their own: a mapped
// copy would count in full towards a search's peak memory.
constexpr size_t kPiece = 128 * 1024;

// The cache file open, with what it holds; a missing one says how to get it.
// Only a regular file of at most the index's own limit: a link to
// /dev/zero would eat memory, a FIFO would hang the search or the <TAB>.
Result<std::pair<platform::File, platform::FileInfo>> OpenIndexCache(const std::string& path,
                                                                     const char* missing_hint) {
  auto file = platform::Open(path, platform::kReadOnly | platform::kNoFollow | platform::kNoWait);
  if (!file.ok() && file.error().Is(Code::kNotFound))
    return Plainf("no cached release index at %s%s", platform::ShownPath(path).c_str(), missing_hint);
  if (!file.ok() && file.error().Is(Code::kNotDirectory) && platform::LinkStat(path).ok())
    return Plainf("read %s: not a regular file", platform::ShownPath(path).c_str());
  if (!file.ok()) return file.error();
  KELP_TRY_ASSIGN(info, platform::Stat(*file));
  if (info->type != platform::FileType::kFile)
    return Plainf("read %s: not a regular file", platform::ShownPath(path).c_str());
  if (info->size > kMaxIndexBytes) return Plainf("read %s: larger than 64 MiB", platform::ShownPath(path).c_str());
  return std::pair<platform::File, platform::FileInfo>(std::move(*file), *info);
}

// The release names of an index, one a line, for completion to read
// instead of the index.
errorx::Status WriteReleaseNames(const std::string& path, std::string_view index) {
  std::string lines;
  for (const std::string& name : ReleaseNamesIn(index)) {
    lines += name;
    lines += '\n';
  }
  return helper::WriteFileAtomic(path, lines, kIndexCacheMode);
}

// Keeps the copies fetched last, the one just written among them, and drops
// the rest with their names.
void DropOldCopies(const std::string& dir, const std::string& kept) {
  auto names = platform::ListDir(dir);
  if (!names.ok()) return;
  struct Copy {
    int64_t modified;
    std::string name;
  };
  std::vector<Copy> others;
  for (const std::string& name : *names) {
    if (name == kept || !root::IsIndexCacheName(name) || !name.ends_with(".json")) continue;
    auto info = platform::LinkStat(helper::JoinPath(dir, name));
    if (info.ok() && info->type == platform::FileType::kFile) others.push_back({info->modified, name});
  }
  if (others.size() < root::kIndexCacheCopies) return;
  std::sort(others.begin(), others.end(), [](const Copy& a, const Copy& b) { return a.modified > b.modified; });
  for (size_t i = root::kIndexCacheCopies - 1; i < others.size(); ++i) {
    const std::string stem = others[i].name.substr(0, others[i].name.size() - std::string_view(".json").size());
    (void)platform::RemoveFile(helper::JoinPath(dir, stem + ".names"));
    (void)platform::RemoveFile(helper::JoinPath(dir, stem + ".archives"));
    (void)platform::RemoveFile(helper::JoinPath(dir, others[i].name));
  }
}

}  // namespace

// The index changes a few times a month while search runs often, and a
// rewrite costs a sync of some 2 MB: an unchanged one only moves the time.
void IndexCacheUpdate::Open() {
  opened_ = true;
  auto path = config::IndexCachePath(url_);
  path_status_ = path.status();
  if (!path.ok()) return;
  path_ = *path;
  // Whatever keeps the copy from being read leaves the index to be gathered.
  auto opened = OpenIndexCache(path_, "");
  if (!opened.ok() || opened->second.size == 0) return;
  piece_ = std::make_unique_for_overwrite<char[]>(kPiece);
  cached_ = std::move(opened->first);
  cached_size_ = opened->second.size;
  same_ = true;
}

// Whether the copy holds these bytes where the index has them.
bool IndexCacheUpdate::Matches(const char* data, size_t size) {
  if (received_ + size > cached_size_) return false;
  for (size_t offset = 0; offset < size;) {
    auto n = cached_.ReadAt(piece_.get(), std::min(kPiece, size - offset), received_ + offset);
    if (!n.ok() || *n == 0 || std::memcmp(piece_.get(), data + offset, *n) != 0) return false;
    offset += *n;
  }
  return true;
}

void IndexCacheUpdate::Gather(const char* data, size_t size) {
  if (!failed_ && !changed_.Append(data, size).ok()) failed_ = true;
}

// Gathering starts: the bytes so far are the copy's, read back from the file
// open, which is never changed in place, only replaced.
void IndexCacheUpdate::StartGathering(size_t coming) {
  if (!changed_.Reserve(std::max(expected_, received_ + coming)).ok()) failed_ = true;
  const bool had_copy = same_;
  same_ = false;
  for (size_t offset = 0; had_copy && offset < received_ && !failed_;) {
    auto n = cached_.ReadAt(piece_.get(), std::min(kPiece, received_ - offset), offset);
    if (!n.ok() || *n == 0) {
      failed_ = true;
      return;
    }
    Gather(piece_.get(), *n);
    offset += *n;
  }
}

void IndexCacheUpdate::Feed(const char* data, size_t size) {
  if (!opened_) {
    Open();
    if (!same_) StartGathering(size);
  }
  if (same_ && !Matches(data, size)) StartGathering(size);
  if (!same_) Gather(data, size);
  received_ += size;
}

errorx::Status IndexCacheUpdate::Save(const std::function<std::string()>& archives) {
  if (!opened_) Open();
  KELP_TRY(path_status_);
  KELP_TRY_ASSIGN(names_path, config::IndexNamesPath(url_));
  KELP_TRY_ASSIGN(archives_path, config::IndexArchivesPath(url_));
  // Stamped with the copy's size and identity: archives of another copy are
  // never read for this one.
  const auto write_archives = [&](const platform::FileInfo& copy) {
    if (archives) (void)helper::WriteFileAtomic(*archives_path, ArchivesStamp(copy) + archives(), kIndexCacheMode);
  };
  if (same_ && received_ == cached_size_) {
    KELP_TRY(cached_.Touch());
    if (!platform::LinkStat(*archives_path).ok())
      if (auto copy = platform::Stat(cached_); copy.ok()) write_archives(*copy);
    // A copy kept before its names were, or whose names a killed run did
    // not write.
    if (!platform::LinkStat(*names_path).ok()) {
      auto mapped = platform::Mapping::MapFile(cached_, static_cast<size_t>(cached_size_), true);
      if (mapped.ok()) (void)WriteReleaseNames(*names_path, {mapped->data(), mapped->size()});
    }
    return {};
  }
  // A shorter index than the copy: all its bytes are the copy's.
  if (same_) StartGathering(0);
  if (failed_)
    return Plainf("save the release index to %s: out of memory or the old copy unreadable",
                  platform::ShownPath(path_).c_str());
  const std::string_view text(changed_.data(), changed_.size());
  // The names go first, so that names beside a copy are always that copy's.
  (void)platform::RemoveFile(*names_path);
  (void)platform::RemoveFile(*archives_path);
  KELP_TRY(helper::WriteFileAtomic(path_, text, kIndexCacheMode));
  (void)WriteReleaseNames(*names_path, text);
  if (auto copy = platform::LinkStat(path_); copy.ok()) write_archives(*copy);
  DropOldCopies(helper::DirName(path_), helper::BaseName(path_));
  return {};
}

errorx::Status SaveIndexCache(const char* data, size_t size) {
  KELP_TRY_ASSIGN(url, config::GetVersionListAPI());
  IndexCacheUpdate update(kMaxIndexBytes, *url);
  update.Feed(data, size);
  return update.Save();
}

Result<CachedIndex> LoadIndexCache() {
  KELP_TRY_ASSIGN(path, config::IndexCachePath());
  KELP_TRY_ASSIGN(opened, OpenIndexCache(*path, ": run kelp search once with the network"));
  const auto& [file, info] = *opened;
  CachedIndex cached;
  // Mapped, not read: the copy is only ever replaced by a rename, never
  // changed in place, so the mapped bytes stay as they are.
  KELP_TRY_ASSIGN(body, IndexBuffer::MapFile(file, static_cast<size_t>(info.size)));
  cached.body = std::move(*body);
  cached.info = info;
  const int64_t age = static_cast<int64_t>(std::time(nullptr)) - info.modified;
  cached.age_seconds = age > 0 ? age : 0;
  cached.path = *path;
  return cached;
}

Result<MappedIndex> MapIndexCache() {
  KELP_TRY_ASSIGN(path, config::IndexCachePath());
  KELP_TRY_ASSIGN(opened, OpenIndexCache(*path, ""));
  KELP_TRY_ASSIGN(mapped, platform::Mapping::MapFile(opened->first, static_cast<size_t>(opened->second.size), true));
  return MappedIndex(std::move(*mapped));
}

std::string ArchivesStamp(const platform::FileInfo& copy) {
  return errorx::Sprintf("kelp archives of %llu bytes, file %llu:%llu\n", static_cast<unsigned long long>(copy.size),
                         static_cast<unsigned long long>(copy.volume), static_cast<unsigned long long>(copy.file_id));
}

void AppendArchiveLine(std::string& out, const ArchiveLine& archive) {
  out += archive.version;
  out += '\t';
  out += std::to_string(archive.size);
  out += archive.stable ? "\t1\t" : "\t0\t";
  out += archive.sha256;
  out += '\t';
  out += archive.filename;
  out += '\n';
}

namespace {

// One line as AppendArchiveLine writes it, checked as any file under the
// root is: a release name, a decimal size, hex digits, a file name without
// control characters.
std::optional<ArchiveLine> ParseArchiveLine(std::string_view line) {
  std::string_view fields[5];
  for (int i = 0; i < 4; ++i) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[4] = line;
  ArchiveLine archive{fields[0], fields[4], fields[3], 0, fields[2] == "1"};
  if (!helper::IsReleaseName(archive.version) || (fields[2] != "0" && fields[2] != "1")) return std::nullopt;
  const auto [end, error] = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), archive.size);
  if (error != std::errc() || end != fields[1].data() + fields[1].size() || fields[1].empty()) return std::nullopt;
  for (const char c : archive.sha256)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  for (const char c : archive.filename)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  return archive;
}

}  // namespace

bool ReadCachedArchives(const CachedIndex& cached, const std::function<void(const ArchiveLine&)>& on_archive) {
  const std::string archives_path =
      cached.path.substr(0, cached.path.size() - std::string_view(".json").size()) + ".archives";
  auto opened = OpenIndexCache(archives_path, "");
  if (!opened.ok()) return false;
  auto text = opened->first.ReadAll();
  const std::string stamp = ArchivesStamp(cached.info);
  if (!text.ok() || text->compare(0, stamp.size(), stamp) != 0) return false;
  std::vector<ArchiveLine> lines;
  for (size_t start = stamp.size(); start < text->size();) {
    const size_t end = text->find('\n', start);
    if (end == std::string::npos) return false;
    auto line = ParseArchiveLine(std::string_view(*text).substr(start, end - start));
    if (!line) return false;
    lines.push_back(*line);
    start = end + 1;
  }
  for (const ArchiveLine& line : lines) on_archive(line);
  return true;
}

std::vector<std::string> CachedReleaseNames() {
  auto url = config::GetVersionListAPI();
  if (!url.ok()) return {};
  auto copy_path = config::IndexCachePath(*url);
  auto names_path = config::IndexNamesPath(*url);
  if (!copy_path.ok() || !names_path.ok()) return {};
  // The names stand for a copy that a search could read.
  auto copy = platform::LinkStat(*copy_path);
  if (!copy.ok() || copy->type != platform::FileType::kFile || copy->size > kMaxIndexBytes) return {};
  if (auto opened = OpenIndexCache(*names_path, ""); opened.ok()) {
    auto text = opened->first.ReadAll();
    if (text.ok()) {
      // Written by kelp, but read as any file under the root: only safe
      // release names reach the shell.
      std::vector<std::string> names;
      for (size_t start = 0; start < text->size();) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string_view name(text->data() + start, end - start);
        if (helper::IsReleaseName(name)) names.emplace_back(name);
        start = end + 1;
      }
      return names;
    }
  }
  auto cached = MapIndexCache();
  if (!cached.ok()) return {};
  return ReleaseNamesIn(cached->text());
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
