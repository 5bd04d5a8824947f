#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "core/module/gzip_reader.hpp"
#include "core/module/reader.hpp"

namespace kelp::extract {

// Decompresses a gzip stream on a thread of its own, a few chunks ahead of
// the consumer, so that inflating and unpacking overlap. Memory stays at a
// fixed number of chunks: a chunk is refilled only once the consumer has
// moved past it and nobody holds it any more (Hold), so file writers can
// write straight from it instead of copying.
class InflatePipe {
 public:
  explicit InflatePipe(Reader& source);
  // Stops the thread, also when the consumer gave up early, and waits until
  // every hold on a chunk is let go.
  ~InflatePipe();
  InflatePipe(const InflatePipe&) = delete;
  InflatePipe& operator=(const InflatePipe&) = delete;

  // The next chunk of the decompressed stream, valid until the next call
  // unless held; empty at its end. The gzip reader's error once it fails.
  // When none is ready yet, `before_wait` runs first (outside the lock).
  errorx::Result<std::span<const uint8_t>> Next(const std::function<void()>& before_wait = {});

  // Keeps the bytes [data, data + size) valid while the result is held,
  // when they lie in the chunk Next last returned; null otherwise.
  std::shared_ptr<const void> Hold(const void* data, size_t size) const;

  // Reads the stream to its end, so that its trailers are checked even when
  // the consumer needed no more bytes.
  errorx::Status Drain();

 private:
  struct Chunk {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
  };

  void Run();
  bool Produce(Chunk* chunk);
  void Recycle(Chunk* chunk);

  GzipReader gzip_;
  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::mutex mutex_;
  // Waking only the side that waits: a recycled chunk is no news to the
  // consumer, nor a filled one to the inflating thread.
  std::condition_variable filled_;
  std::condition_variable freed_;
  std::vector<Chunk*> free_;
  std::deque<Chunk*> ready_;
  std::optional<errorx::Error> error_;
  bool ended_ = false;
  bool stopping_ = false;
  // The consumer's own hold on the chunk it reads.
  Chunk* current_ = nullptr;
  std::shared_ptr<const void> current_hold_;
  std::thread thread_;
};

}  // namespace kelp::extract
