#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "pkg/errorx/result.hpp"

namespace kelp::download {

// Unpacks a tar.gz into dir while the download still writes it: a thread of
// its own reads the file from its first byte as the writer reports growth,
// so the install costs little more than the transfer. What it unpacks is
// not yet verified; the caller keeps dir out of sight until the digest
// matches.
class GrowingExtraction {
 public:
  // `have` bytes of the file are written already (a resumed download).
  GrowingExtraction(int fd, std::string dir, uint64_t archive_size, uint64_t have);
  // Abandons the extraction unless it was ended.
  ~GrowingExtraction();
  GrowingExtraction(const GrowingExtraction&) = delete;
  GrowingExtraction& operator=(const GrowingExtraction&) = delete;

  // The writer appended `size` bytes.
  void Advance(uint64_t size);
  // The file is complete: waits for the extraction and returns its result.
  errorx::Status End();
  // The file will not be completed: stops the extraction and waits for it.
  void Abandon();

 private:
  enum class State { kGrowing, kComplete, kAbandoned };
  int64_t Wait(uint64_t have);
  void Stop(State state);

  const int fd_;
  const std::string dir_;
  const uint64_t archive_size_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t written_;
  // What the reader waits for: Advance wakes it once written_ reaches this.
  uint64_t wanted_ = UINT64_MAX;
  State state_ = State::kGrowing;
  std::optional<std::string> error_;
  std::thread thread_;
};

}  // namespace kelp::download
