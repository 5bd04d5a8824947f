#include "core/download/growing_extraction.hpp"

#include <algorithm>

#include "core/net/module.hpp"

namespace kelp::download {

namespace {

// What the extraction reads at a time (the gzip reader's input): waking it
// for every piece of the transfer would trade one switch of threads and one
// call into the inflater for each 16 kB.
constexpr uint64_t kStep = 128 * 1024;

}  // namespace

GrowingExtraction::GrowingExtraction(int fd, std::string dir, uint64_t archive_size, uint64_t have)
    : fd_(fd), dir_(std::move(dir)), archive_size_(archive_size), written_(have) {
  thread_ = std::thread([this] {
    const errorx::Status extracted =
        net::ExtractGrowing(fd_, dir_, archive_size_, [this](uint64_t held) { return Wait(held); });
    std::lock_guard lock(mutex_);
    if (!extracted.ok()) error_ = extracted.error().Text();
  });
}

GrowingExtraction::~GrowingExtraction() { Abandon(); }

void GrowingExtraction::Advance(uint64_t size) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    written_ += size;
    wake = written_ >= wanted_;
  }
  if (wake) changed_.notify_one();
}

// Waits for a read's worth, or for the rest when the archive's size says it
// is less.
int64_t GrowingExtraction::Wait(uint64_t have) {
  std::unique_lock lock(mutex_);
  uint64_t wanted = have + kStep;
  if (archive_size_ > have) wanted = std::min(wanted, archive_size_);
  wanted_ = wanted;
  changed_.wait(lock, [&] { return written_ >= wanted_ || state_ != State::kGrowing; });
  wanted_ = UINT64_MAX;
  if (state_ == State::kAbandoned) return -1;
  return static_cast<int64_t>(written_);
}

void GrowingExtraction::Stop(State state) {
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::kGrowing) state_ = state;
  }
  changed_.notify_one();
  if (thread_.joinable()) thread_.join();
}

errorx::Status GrowingExtraction::End() {
  Stop(State::kComplete);
  std::lock_guard lock(mutex_);
  if (error_) return errorx::Error(*error_);
  return {};
}

void GrowingExtraction::Abandon() { Stop(State::kAbandoned); }

}  // namespace kelp::download
