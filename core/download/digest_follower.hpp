#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/net/module.hpp"
#include "core/platform/file.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::download {

// Computes the SHA-256 digest of a file while it is being written, on a
// thread of its own that reads back what the writer has made durable in the
// page cache. The digest then costs the transfer no time of its own.
class DigestFollower {
 public:
  // `written` bytes of the file are there already (a resumed download). The
  // file stays open until the follower is gone.
  DigestFollower(net::Sha256 digest, const platform::File& file, uint64_t written = 0);
  ~DigestFollower();
  DigestFollower(const DigestFollower&) = delete;
  DigestFollower& operator=(const DigestFollower&) = delete;

  // The writer has written `size` more bytes at the end of the file.
  void Advance(uint64_t size);
  // Waits for the digest of everything written: 64 lower-case hex digits, or
  // empty text when the file could not be read back.
  std::string Finish();

 private:
  void Run();

  net::Sha256 sha256_;
  const platform::File& file_;
  std::mutex mutex_;
  std::condition_variable advanced_;
  uint64_t written_ = 0;
  // What the thread waits for: Advance wakes it once written_ reaches this.
  uint64_t wanted_ = UINT64_MAX;
  bool done_ = false;
  bool failed_ = false;
  std::string digest_;
  std::thread thread_;
};

// The digest of the whole file, read by offset so the file's position
// stays; empty text when it cannot be read.
errorx::Result<std::string> DigestOfFile(const platform::File& file);

}  // namespace kelp::download
