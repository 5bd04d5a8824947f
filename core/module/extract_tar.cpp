#include <atomic>

#include "core/module/archive_walk.hpp"
#include "core/module/extract_archive.hpp"
#include "core/module/inflate_pipe.hpp"

namespace kelp::extract {

using errorx::Result;
using errorx::Status;

namespace {

class PipeSource final : public ArchiveSource {
 public:
  explicit PipeSource(InflatePipe& pipe) : pipe_(pipe) {}
  Result<std::span<const uint8_t>> Read() override { return pipe_.Next(); }
  std::shared_ptr<const void> Hold(const void* data, size_t size) override { return pipe_.Hold(data, size); }

 private:
  InflatePipe& pipe_;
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
  auto handle = OpenTarReader(source);
  if (!handle.ok()) return handle.error();
  UnpackBudget budget(limits, counted.count());
  EntryHandler handler = extractHandler(dir, budget);
  KELP_TRY(WalkArchive(handle->get(), source, handler, LinkContent::kNone, WrapTarFailure));
  return pipe.Drain();
}

}  // namespace kelp::extract
