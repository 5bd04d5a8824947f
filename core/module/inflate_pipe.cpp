#include "core/module/inflate_pipe.hpp"

namespace kelp::extract {

using errorx::Result;
using errorx::Status;

namespace {

// Chosen by measurement on a release archive (bench/extract/README.md).
// Large chunks mean few hand-overs between the threads and few calls into
// the inflater, which saves its window at the end of every call; the chunks
// are also the data in flight to the writers, so their total bounds an
// install's peak memory: eight were a little faster, but took an install
// past 16 MiB.
constexpr size_t kChunkSize = 256 * 1024;
constexpr size_t kChunkCount = 4;

}  // namespace

InflatePipe::InflatePipe(Reader& source) : gzip_(source) {
  for (size_t i = 0; i < kChunkCount; ++i) {
    chunks_.push_back(std::make_unique<Chunk>(Chunk{std::unique_ptr<uint8_t[]>(new uint8_t[kChunkSize]), 0}));
    free_.push_back(chunks_.back().get());
  }
  thread_ = std::thread([this] { Run(); });
}

InflatePipe::~InflatePipe() {
  current_hold_.reset();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  freed_.notify_all();
  thread_.join();
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return free_.size() + ready_.size() == chunks_.size(); });
}

// Only the inflating thread (or the destructor) waits for a free chunk.
void InflatePipe::Recycle(Chunk* chunk) {
  {
    std::lock_guard lock(mutex_);
    free_.push_back(chunk);
  }
  freed_.notify_all();
}

// Fills one chunk; false when the stream ended or failed (recorded for the
// consumer) and nothing more is to be produced.
bool InflatePipe::Produce(Chunk* chunk) {
  auto n = gzip_.Read(chunk->data.get(), kChunkSize);
  std::lock_guard lock(mutex_);
  if (n.ok() && *n > 0) {
    chunk->size = *n;
    ready_.push_back(chunk);
  } else {
    free_.push_back(chunk);
  }
  if (!n.ok()) error_ = n.error();
  if (n.ok() && *n < kChunkSize) ended_ = true;
  return n.ok() && !ended_;
}

void InflatePipe::Run() {
  for (;;) {
    Chunk* chunk = nullptr;
    {
      std::unique_lock lock(mutex_);
      freed_.wait(lock, [this] { return stopping_ || !free_.empty(); });
      if (stopping_) return;
      chunk = free_.back();
      free_.pop_back();
    }
    const bool more = Produce(chunk);
    // The consumer alone waits for a filled chunk; a chunk that went back
    // unfilled only matters to the destructor, which the stop wakes.
    filled_.notify_one();
    if (!more) freed_.notify_all();
    if (!more) return;
  }
}

Result<std::span<const uint8_t>> InflatePipe::Next(const std::function<void()>& before_wait) {
  // Let go outside the lock: the last hold recycles the chunk under it.
  current_hold_.reset();
  current_ = nullptr;
  std::unique_lock lock(mutex_);
  if (before_wait && ready_.empty() && !error_ && !ended_) {
    lock.unlock();
    before_wait();
    lock.lock();
  }
  filled_.wait(lock, [this] { return !ready_.empty() || error_ || ended_; });
  if (ready_.empty()) {
    if (error_) return *error_;
    return std::span<const uint8_t>();
  }
  current_ = ready_.front();
  ready_.pop_front();
  lock.unlock();
  Chunk* chunk = current_;
  current_hold_ = std::shared_ptr<const void>(chunk->data.get(), [this, chunk](const void*) { Recycle(chunk); });
  return std::span<const uint8_t>(chunk->data.get(), chunk->size);
}

std::shared_ptr<const void> InflatePipe::Hold(const void* data, size_t size) const {
  if (current_ == nullptr) return nullptr;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const auto chunk = reinterpret_cast<uintptr_t>(current_->data.get());
  if (begin < chunk || begin + size > chunk + current_->size) return nullptr;
  return current_hold_;
}

Status InflatePipe::Drain() {
  for (;;) {
    KELP_TRY_ASSIGN(chunk, Next());
    if (chunk->empty()) return {};
  }
}

}  // namespace kelp::extract
