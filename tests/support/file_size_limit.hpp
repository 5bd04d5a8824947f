#pragma once

// A file size limit for the whole process while the object lives, as a full
// disk would cut a write. SIGXFSZ is ignored meanwhile, so that a write past
// the limit fails with EFBIG instead of ending the test.
#include <sys/resource.h>

#include <csignal>

namespace kelp::testing {

class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) : previous_(std::signal(SIGXFSZ, SIG_IGN)) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
    rlimit small = saved_;
    small.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~ScopedFileSizeLimit() {
    if (set_) ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  bool ok() const { return set_; }

 private:
  void (*previous_)(int);
  rlimit saved_{};
  bool set_ = false;
};

}  // namespace kelp::testing
