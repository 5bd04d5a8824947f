#include "core/version/index_cache.hpp"

#include <algorithm>
#include <bit>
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

// Whether the file at path begins with these bytes: archives written by an
// older kelp, or for an older copy, are written again.
bool StartsWith(const std::string& path, std::string_view head) {
  auto file = platform::Open(path, platform::kReadOnly | platform::kNoFollow | platform::kNoWait);
  if (!file.ok()) return false;
  std::string read(head.size(), '\0');
  auto n = file->ReadAt(read.data(), read.size(), 0);
  return n.ok() && *n == head.size() && read == head;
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
    if (auto copy = platform::Stat(cached_);
        copy.ok() && (archives_unread_ || !StartsWith(*archives_path, ArchivesStamp(*copy))))
      write_archives(*copy);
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

// Mapped, not read: the copy is only ever replaced by a rename, never
// changed in place, so the mapped bytes stay as they are.
errorx::Status CachedIndex::MapBody() {
  KELP_TRY_ASSIGN(mapped, IndexBuffer::MapFile(file, static_cast<size_t>(info.size)));
  body = std::move(*mapped);
  return {};
}

Result<CachedIndex> LoadIndexCache(bool with_body) {
  KELP_TRY_ASSIGN(path, config::IndexCachePath());
  KELP_TRY_ASSIGN(opened, OpenIndexCache(*path, ": run kelp search once with the network"));
  auto& [file, info] = *opened;
  CachedIndex cached;
  cached.file = std::move(file);
  cached.info = info;
  if (with_body) KELP_TRY(cached.MapBody());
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
  return errorx::Sprintf("kelp archives 2 of %llu bytes, file %llu:%llu\n", static_cast<unsigned long long>(copy.size),
                         static_cast<unsigned long long>(copy.volume), static_cast<unsigned long long>(copy.file_id));
}

// The version, digest and file name are written in the order and with the
// one byte between them that the catalogue keeps, so it can point into them.
void AppendArchiveLine(std::string& out, const ArchiveLine& archive) {
  char size[24];
  out.append(size, static_cast<size_t>(std::to_chars(size, size + sizeof size, archive.size).ptr - size));
  out += archive.stable ? "\t1\t" : "\t0\t";
  out += archive.version;
  out += '\t';
  out += archive.sha256;
  out += '\t';
  out += archive.filename;
  out += '\n';
}

namespace {

// Eight bytes at a time: a digest is 64 of them and a file name some 30, on
// each of tens of thousands of lines.
constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighs = 0x8080808080808080;

uint64_t Load8(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The high bit of each byte b of x for which low < b < high (both below
// 128): no byte's sum or difference reaches into the next.
constexpr uint64_t Between(uint64_t x, uint64_t low, uint64_t high) {
  const uint64_t seven = x & (kOnes * 127);
  return (kOnes * (127 + high) - seven) & ~x & (seven + kOnes * (127 - low)) & kHighs;
}

// The high bit of each byte of a lower-case digest, or of a file name
// (no control character, bytes from 0x80 on allowed).
uint64_t LowerHex(uint64_t x) { return Between(x, '0' - 1, '9' + 1) | Between(x, 'a' - 1, 'f' + 1); }
uint64_t NameText(uint64_t x) { return Between(x, 0x1f, 0x7f) | (x & kHighs); }

bool IsLowerHexByte(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsNameTextByte(char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; }

// Where the run of bytes that `word` and `byte` take, from `at`, ends.
template <typename Word, typename Byte>
const char* RunEnd(const char* at, const char* end, Word word, Byte byte) {
  for (; end - at >= 8; at += 8) {
    const uint64_t others = ~word(Load8(at)) & kHighs;
    if (others != 0) {
      // The first byte not taken, in the order of memory.
      return at +
             (std::endian::native == std::endian::little ? std::countr_zero(others) : std::countl_zero(others)) / 8;
    }
  }
  while (at < end && byte(*at)) ++at;
  return at;
}

// One line as AppendArchiveLine writes it, from `at`, checked as any file
// under the root is: a decimal size, 0 or 1, a release name, lower-case hex
// digits, a file name without control characters. The next line's start,
// or nullptr.
const char* ReadArchiveLine(const char* at, const char* end, bool unstable, Catalogue& into) {
  uint64_t size = 0;
  const auto [size_end, error] = std::from_chars(at, end, size);
  if (error != std::errc() || size_end == at || end - size_end < 3 || size_end[0] != '\t' || size_end[2] != '\t')
    return nullptr;
  if (size_end[1] != '0' && size_end[1] != '1') return nullptr;
  const bool stable = size_end[1] == '1';
  const char* version = size_end + 3;
  const char* version_end = version;
  while (version_end < end && *version_end != '\t') ++version_end;
  std::optional<ordo::SortKey::Packed> key;
  if (version_end == end || !helper::IsReleaseName({version, static_cast<size_t>(version_end - version)}, key))
    return nullptr;
  const char* digest = version_end + 1;
  const char* digest_end = RunEnd(digest, end, LowerHex, IsLowerHexByte);
  if (digest_end == end || *digest_end != '\t') return nullptr;
  const char* filename = digest_end + 1;
  const char* filename_end = RunEnd(filename, end, NameText, IsNameTextByte);
  if (filename_end == end || *filename_end != '\n') return nullptr;
  if (unstable || stable)
    into.AddInPlace(version, static_cast<uint32_t>(version_end - version), static_cast<uint32_t>(digest_end - digest),
                    static_cast<uint32_t>(filename_end - filename), size, stable, key);
  return filename_end + 1;
}

}  // namespace

namespace {

// The archives beside the copy at copy_path, whose size and identity `copy`
// gives.
bool ReadArchivesBeside(const std::string& copy_path, const platform::FileInfo& copy, bool unstable, Catalogue& into) {
  const std::string archives_path =
      copy_path.substr(0, copy_path.size() - std::string_view(".json").size()) + ".archives";
  auto opened = OpenIndexCache(archives_path, "");
  if (!opened.ok()) return false;
  const std::string stamp = ArchivesStamp(copy);
  if (opened->second.size < stamp.size()) return false;
  // Mapped, as the copy is: the catalogue points into it, and the file is
  // only ever replaced, never changed in place.
  auto mapped = platform::Mapping::MapFile(opened->first, static_cast<size_t>(opened->second.size), true);
  if (!mapped.ok()) return false;
  const auto text = std::make_shared<const platform::Mapping>(std::move(*mapped));
  const char* at = text->data();
  const char* end = at + text->size();
  if (std::string_view(at, stamp.size()) != stamp) return false;
  for (at += stamp.size(); at != nullptr && at < end;) at = ReadArchiveLine(at, end, unstable, into);
  if (at == nullptr) return false;
  into.Hold(text);
  return true;
}

}  // namespace

bool ReadCachedArchives(const CachedIndex& cached, bool unstable, Catalogue& into) {
  return ReadArchivesBeside(cached.path, cached.info, unstable, into);
}

std::optional<platform::FileInfo> ReadArchivesOfCopy(const std::string& copy_path, bool unstable, Catalogue& into) {
  auto opened = OpenIndexCache(copy_path, "");
  if (!opened.ok() || !ReadArchivesBeside(copy_path, opened->second, unstable, into)) return std::nullopt;
  return opened->second;
}

bool IndexCacheUpdate::IsUnchangedCopy(const platform::FileInfo& copy) const {
  if (!Unchanged()) return false;
  auto info = platform::Stat(cached_);
  return info.ok() && platform::SameFile(*info, copy) && info->size == copy.size;
}

bool IndexCacheUpdate::ReadArchives(bool unstable, Catalogue& into) {
  if (!Unchanged()) return false;
  auto copy = platform::Stat(cached_);
  if (copy.ok() && ReadArchivesBeside(path_, *copy, unstable, into)) return true;
  archives_unread_ = true;
  return false;
}

errorx::Status IndexCacheUpdate::Replay(size_t size, const std::function<errorx::Status(const char*, size_t)>& to) {
  if (!failed_ && changed_.size() >= size) return to(changed_.data(), size);
  // Gathering failed, or has not started (an index that ended early, or
  // the copy's own bytes): they are read back from the copy.
  if (!piece_) piece_ = std::make_unique_for_overwrite<char[]>(kPiece);
  for (size_t offset = 0; offset < size;) {
    auto n = cached_.ReadAt(piece_.get(), std::min(kPiece, size - offset), offset);
    if (!n.ok()) return n.error();
    if (*n == 0) return Plainf("read %s: shorter than the index it held", platform::ShownPath(path_).c_str());
    KELP_TRY(to(piece_.get(), *n));
    offset += *n;
  }
  return {};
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
