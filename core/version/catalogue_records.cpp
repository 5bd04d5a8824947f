#include "core/version/catalogue_records.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "core/platform.hpp"
#include "ordo/ordo.hpp"

namespace kelp::version {

Version Archive::ToVersion() const {
  Version full;
  full.Filename = std::string(filename);
  full.Os = platform::kGoos;
  full.Arch = platform::kGoarch;
  full.Version = std::string(version);
  full.Sha256 = std::string(sha256);
  full.Size = size;
  full.Kind = "archive";
  full.Stable = stable;
  return full;
}

Archive Catalogue::operator[](size_t i) const { return At(order_[i]); }

Archive Catalogue::At(uint32_t position) const {
  const Record& record = RecordAt(position);
  Archive archive;
  archive.version = {record.text, record.version_size};
  archive.sha256 = {record.text + record.version_size + 1, record.sha256_size};
  archive.filename = {record.text + record.version_size + 1 + record.sha256_size + 1, record.filename_size};
  archive.size = record.size;
  archive.stable = record.stable;
  return archive;
}

std::vector<Version> Catalogue::Versions() const {
  std::vector<Version> versions;
  versions.reserve(order_.size());
  for (const uint32_t position : order_) versions.push_back(At(position).ToVersion());
  return versions;
}

// Texts are never split across chunks; one longer than a chunk gets a chunk
// of its own size.
char* Catalogue::TextRoom(size_t size) {
  if (size > text_room_) {
    const size_t room = std::max(size, kTextChunk);
    texts_.push_back(std::make_unique_for_overwrite<char[]>(room));
    text_free_ = texts_.back().get();
    text_room_ = room;
  }
  char* at = text_free_;
  text_free_ += size;
  text_room_ -= size;
  return at;
}

Catalogue::Record& Catalogue::NewRecord(const char* text, uint32_t version_size, uint32_t sha256_size,
                                        uint32_t filename_size, uint64_t size, bool stable,
                                        const std::optional<ordo::SortKey::Packed>& key) {
  if (count_ % kRecordsPerChunk == 0) records_.push_back(std::make_unique_for_overwrite<Record[]>(kRecordsPerChunk));
  Record& record = records_.back()[count_ % kRecordsPerChunk];
  // Only the packed key is kept: a whole ordo::SortKey is some 200 bytes,
  // three times the record.
  record.packed = key.has_value();
  if (record.packed) record.key = *key;
  record.text = text;
  record.size = size;
  record.version_size = version_size;
  record.filename_size = filename_size;
  record.sha256_size = sha256_size;
  record.stable = stable;
  order_.push_back(count_++);
  return record;
}

void Catalogue::Add(std::string_view version, std::string_view filename, std::string_view sha256, uint64_t size,
                    bool stable) {
  // The reader hands out no text near 4 GiB: the index itself is at most 64 MiB.
  char* text = TextRoom(version.size() + 1 + sha256.size() + 1 + filename.size());
  std::memcpy(text, version.data(), version.size());
  char* digest = text + version.size() + 1;
  // Compared with the digest kelp computes, which is lower-case hex.
  for (size_t i = 0; i < sha256.size(); ++i)
    digest[i] = sha256[i] >= 'A' && sha256[i] <= 'Z' ? static_cast<char>(sha256[i] - 'A' + 'a') : sha256[i];
  std::memcpy(digest + sha256.size() + 1, filename.data(), filename.size());
  text[version.size()] = '\t';
  digest[sha256.size()] = '\t';
  NewRecord(text, static_cast<uint32_t>(version.size()), static_cast<uint32_t>(sha256.size()),
            static_cast<uint32_t>(filename.size()), size, stable, ordo::SortKey::Pack(version));
}

void Catalogue::AddInPlace(const char* text, uint32_t version_size, uint32_t sha256_size, uint32_t filename_size,
                           uint64_t size, bool stable, const std::optional<ordo::SortKey::Packed>& key) {
  NewRecord(text, version_size, sha256_size, filename_size, size, stable, key);
}

// Sorts the archives kept, in the order they were kept: a filter may have
// dropped some before.
void Catalogue::Sort(bool ascend) {
  bool all_packed = true;
  for (const uint32_t position : order_) all_packed = all_packed && RecordAt(position).packed;
  if (!all_packed) {
    // A name with a part too long to pack: every name is parsed again, whole.
    std::vector<ordo::SortKey> keys;
    keys.reserve(order_.size());
    for (const uint32_t position : order_) keys.emplace_back(std::string(At(position).version));
    const std::vector<size_t> order = ordo::internal::SortedOrder(keys, !ascend);
    std::vector<uint32_t> sorted(order.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = order_[order[i]];
    order_ = std::move(sorted);
    return;
  }
  // The keys beside their positions, sorted as ordo sorts them, so that ties
  // come out as they did from ordo::SortByKeys.
  struct Entry {
    ordo::SortKey::Packed key;
    size_t position;
  };
  std::vector<Entry> entries;
  entries.reserve(order_.size());
  for (const uint32_t position : order_) entries.push_back({RecordAt(position).key, position});
  std::sort(entries.begin(), entries.end(),
            [ascend](const Entry& a, const Entry& b) { return ascend ? a.key < b.key : b.key < a.key; });
  for (size_t i = 0; i < entries.size(); ++i) order_[i] = static_cast<uint32_t>(entries[i].position);
}

}  // namespace kelp::version
