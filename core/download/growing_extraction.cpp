#include "core/download/growing_extraction.hpp"

#include <cstdlib>

namespace kelp {

GrowingExtraction::GrowingExtraction(const kelp_net_api& api, int fd, std::string dir, uint64_t archive_size,
                                     uint64_t have)
    : api_(api), fd_(fd), dir_(std::move(dir)), archive_size_(archive_size), written_(have) {
  thread_ = std::thread([this] {
    const kelp_growing_file file = {this, Wait};
    char* error = nullptr;
    const int rc = api_.extract_growing(fd_, dir_.c_str(), archive_size_, &file, &error);
    std::lock_guard lock(mutex_);
    if (rc != 0) error_ = error != nullptr ? std::string(error) : std::string("extraction failed");
    std::free(error);
  });
}

GrowingExtraction::~GrowingExtraction() { Abandon(); }

void GrowingExtraction::Advance(uint64_t size) {
  {
    std::lock_guard lock(mutex_);
    written_ += size;
  }
  changed_.notify_one();
}

int64_t GrowingExtraction::Wait(void* context, uint64_t have) {
  auto* self = static_cast<GrowingExtraction*>(context);
  std::unique_lock lock(self->mutex_);
  self->changed_.wait(lock, [&] { return self->written_ > have || self->state_ != State::kGrowing; });
  if (self->state_ == State::kAbandoned) return -1;
  return static_cast<int64_t>(self->written_);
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

}  // namespace kelp
