#include "core/module/inflate_pipe.hpp"

namespace kelp::extract {

using errorx::Result;
using errorx::Status;

namespace {

// Chosen by measurement on a release archive (bench/extract/README.md):
// four chunks keep the inflate thread busy; 64 kB ones keep an install's
// peak memory near that of curl alone plus a little.
constexpr size_t kChunkSize = 64 * 1024;
constexpr size_t kChunkCount = 4;

}  // namespace

InflatePipe::InflatePipe(Reader& source) : gzip_(source) {
  for (size_t i = 0; i < kChunkCount; ++i) free_.push_back({std::unique_ptr<uint8_t[]>(new uint8_t[kChunkSize]), 0});
  thread_ = std::thread([this] { Run(); });
}

InflatePipe::~InflatePipe() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// Fills one chunk; false when the stream ended or failed (recorded for the
// consumer) and nothing more is to be produced.
bool InflatePipe::Produce(Chunk& chunk) {
  auto n = gzip_.Read(chunk.data.get(), kChunkSize);
  std::lock_guard lock(mutex_);
  if (!n.ok()) {
    error_ = n.error();
  } else if (*n > 0) {
    chunk.size = *n;
    ready_.push_back(std::move(chunk));
  }
  if (n.ok() && *n < kChunkSize) ended_ = true;
  return n.ok() && !ended_;
}

void InflatePipe::Run() {
  for (;;) {
    Chunk chunk;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !free_.empty(); });
      if (stopping_) return;
      chunk = std::move(free_.back());
      free_.pop_back();
    }
    const bool more = Produce(chunk);
    changed_.notify_all();
    if (!more) return;
  }
}

Result<std::span<const uint8_t>> InflatePipe::Next() {
  std::unique_lock lock(mutex_);
  if (current_.data) free_.push_back(std::move(current_));
  changed_.notify_all();
  changed_.wait(lock, [this] { return !ready_.empty() || error_ || ended_; });
  if (!ready_.empty()) {
    current_ = std::move(ready_.front());
    ready_.pop_front();
    return std::span<const uint8_t>(current_.data.get(), current_.size);
  }
  if (error_) return *error_;
  return std::span<const uint8_t>();
}

Status InflatePipe::Drain() {
  for (;;) {
    auto chunk = Next();
    if (!chunk.ok()) return chunk.error();
    if (chunk->empty()) return {};
  }
}

}  // namespace kelp::extract
