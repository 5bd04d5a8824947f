#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/module/archive_walk.hpp"
#include "core/module/extract_archive.hpp"

namespace kelp::extract {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

// Zip readers jump between the directory at the end and the entries; reads
// at an explicit offset keep the file's own position out of it.
constexpr size_t kBlockSize = 256 * 1024;

class OffsetSource final : public ArchiveSource {
 public:
  OffsetSource(SeekableReader& reader, int64_t size) : reader_(reader), size_(size), buffer_(new uint8_t[kBlockSize]) {}

  Result<std::span<const uint8_t>> Read() override {
    const auto wanted = static_cast<size_t>(std::clamp<int64_t>(size_ - position_, 0, kBlockSize));
    auto n = reader_.ReadAt(buffer_.get(), wanted, position_);
    if (!n.ok()) return n.error();
    position_ += static_cast<int64_t>(*n);
    return std::span<const uint8_t>(buffer_.get(), *n);
  }

  Result<int64_t> Seek(int64_t offset, int whence) override {
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : size_;
    if (base + offset < 0) return Plainf("seek before the start of the archive");
    position_ = base + offset;
    return position_;
  }

 private:
  SeekableReader& reader_;
  int64_t size_;
  int64_t position_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
};

errorx::Error SizeError(const char* step, const errorx::Error& error) {
  return Plainf("determining stream size: %s: %s", step, error.Text().c_str());
}

Result<int64_t> StreamSize(SeekableReader& reader) {
  auto start = reader.Seek(0, SEEK_CUR);
  if (!start.ok()) return SizeError("finding the position", start.error());
  auto end = reader.Seek(0, SEEK_END);
  if (!end.ok()) return SizeError("seeking to the end", end.error());
  auto back = reader.Seek(*start, SEEK_SET);
  if (!back.ok()) return SizeError("seeking back", back.error());
  return static_cast<int64_t>(*end);
}

// A zip archive of nothing is its end record alone, which the zip reader
// does not recognise as an archive.
bool IsEmptyZip(SeekableReader& reader, int64_t size) {
  constexpr size_t kEndRecord = 22;
  if (size != kEndRecord) return false;
  char record[kEndRecord];
  auto n = reader.ReadAt(record, kEndRecord, 0);
  return n.ok() && *n == kEndRecord && std::memcmp(record, "PK\x05\x06", 4) == 0 && record[10] == 0 && record[11] == 0;
}

errorx::Error WrapZipFailure(const EntryFailure& failure) {
  return Plainf("handling file %zu: %s: %s", failure.index, failure.name.c_str(), failure.error.Text().c_str());
}

}  // namespace

Status ExtractZip(SeekableReader& reader, const std::string& dir, const UnpackLimits& limits) {
  auto size = StreamSize(reader);
  if (!size.ok()) return size.error();
  if (IsEmptyZip(reader, *size)) return {};
  OffsetSource source(reader, *size);
  auto handle = OpenZipReader(source);
  if (!handle.ok()) return handle.error();
  const std::atomic<uint64_t> length{static_cast<uint64_t>(*size)};
  UnpackBudget budget(limits, length);
  EntryHandler handler = extractHandler(dir, budget);
  return WalkArchive(handle->get(), source, handler, LinkContent::kTargetText, WrapZipFailure);
}

}  // namespace kelp::extract
