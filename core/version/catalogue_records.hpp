#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/version/version.hpp"
#include "ordo/ordo.hpp"

namespace kelp::version {

// One archive of the catalogue: views into the catalogue's own text, valid
// while it lives. Its system, processor and kind are this build's.
struct Archive {
  std::string_view version;  // the release name with its "go" prefix
  std::string_view filename;
  std::string_view sha256;  // lower-case, as kelp computes digests
  uint64_t size = 0;
  bool stable = false;

  Version ToVersion() const;
};

// The archives read from one index. A large index holds tens of thousands:
// each is a small record, its texts side by side in chunks that never move,
// so nothing is copied as the catalogue grows and only a few pages are
// touched per thousand archives.
class Catalogue {
 public:
  Catalogue() = default;
  Catalogue(Catalogue&&) noexcept = default;
  Catalogue& operator=(Catalogue&&) noexcept = default;

  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  Archive operator[](size_t i) const;

  // Keeps the archives for which keep(Archive) is true, in their order.
  template <typename Keep>
  void KeepIf(Keep keep) {
    std::erase_if(order_, [&](uint32_t position) { return !keep(At(position)); });
  }
  // Keeps the first n.
  void Truncate(size_t n) {
    if (n < order_.size()) order_.resize(n);
  }
  // Full records, for a caller that keeps them (install).
  std::vector<Version> Versions() const;

  // Filling: each archive as read, then the order once all are in.
  void Add(std::string_view version, std::string_view filename, std::string_view sha256, uint64_t size, bool stable);
  // An archive whose texts the catalogue need not copy: at `text` the
  // version, one byte, the lower-case digest, one byte, the file name, in
  // text that `Hold` keeps alive.
  // `key` is the version's ordo::SortKey::Pack.
  void AddInPlace(const char* text, uint32_t version_size, uint32_t sha256_size, uint32_t filename_size, uint64_t size,
                  bool stable, const std::optional<ordo::SortKey::Packed>& key);
  void Hold(std::shared_ptr<const void> text) { held_.push_back(std::move(text)); }
  // By release name, newest first unless `ascend`, ties as std::sort leaves
  // them, as ordo::SortByKeys sorts.
  void Sort(bool ascend);

 private:
  struct Record {
    std::array<uint64_t, 5> key;  // ordo's packed sort key, when `packed`
    const char* text;             // the version, the digest, the file name, one byte apart
    uint64_t size;
    uint32_t version_size;
    uint32_t filename_size;
    uint32_t sha256_size;
    bool packed;
    bool stable;
  };
  static constexpr size_t kRecordsPerChunk = 1024;
  static constexpr size_t kTextChunk = 64 * 1024;

  const Record& RecordAt(uint32_t position) const {
    return records_[position / kRecordsPerChunk][position % kRecordsPerChunk];
  }
  Archive At(uint32_t position) const;
  char* TextRoom(size_t size);
  Record& NewRecord(const char* text, uint32_t version_size, uint32_t sha256_size, uint32_t filename_size,
                    uint64_t size, bool stable, const std::optional<ordo::SortKey::Packed>& key);

  std::vector<std::unique_ptr<Record[]>> records_;
  uint32_t count_ = 0;
  std::vector<std::unique_ptr<char[]>> texts_;
  char* text_free_ = nullptr;
  size_t text_room_ = 0;
  std::vector<uint32_t> order_;
  std::vector<std::shared_ptr<const void>> held_;
};

}  // namespace kelp::version
