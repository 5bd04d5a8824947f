#include <atomic>
#include <functional>

#include "core/module/archive_walk.hpp"
#include "core/module/extract_archive.hpp"
#include "core/module/inflate_pipe.hpp"

namespace kelp::extract {

using errorx::Result;
using errorx::Status;

namespace {

// Before waiting for the inflater, the writers are woken for whatever was
// handed to them: the chunk it waits for may be held by their work.
class PipeSource final : public ArchiveSource {
 public:
  explicit PipeSource(InflatePipe& pipe) : pipe_(pipe) {}
  Result<std::span<const uint8_t>> Read() override { return pipe_.Next(before_wait_); }
  std::shared_ptr<const void> Hold(const void* data, size_t size) override { return pipe_.Hold(data, size); }
  void BeforeWait(std::function<void()> flush) { before_wait_ = std::move(flush); }

 private:
  InflatePipe& pipe_;
  std::function<void()> before_wait_;
};

// Counts the compressed bytes read, which bound what the archive may unpack
// while its size is unknown.
class CountingReader final : public Reader {
 public:
  explicit CountingReader(Reader& inner) : inner_(inner) {}
  Result<size_t> Read(void* buffer, size_t size) override {
    auto n = inner_.Read(buffer, size);
    if (n.ok()) count_.fetch_add(*n, std::memory_order_relaxed);
    return n;
  }
  const std::atomic<uint64_t>& count() const { return count_; }

 private:
  Reader& inner_;
  std::atomic<uint64_t> count_{0};
};

errorx::Error WrapTarFailure(const EntryFailure& failure) {
  return errorx::Plainf("handling file: %s: %s", failure.name.c_str(), failure.error.Text().c_str());
}

}  // namespace

Status ExtractTarGzip(Reader& reader, const std::string& dir, const UnpackLimits& limits) {
  CountingReader counted(reader);
  InflatePipe pipe(counted);
  PipeSource source(pipe);
  KELP_TRY_ASSIGN(handle, OpenTarReader(source));
  UnpackBudget budget(limits, counted.count());
  EntryHandler handler = extractHandler(dir, budget);
  source.BeforeWait([&handler] { handler.Flush(); });
  KELP_TRY(WalkArchive(handle->get(), source, handler, LinkContent::kNone, WrapTarFailure));
  return pipe.Drain();
}

}  // namespace kelp::extract
