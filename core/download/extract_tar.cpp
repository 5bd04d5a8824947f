/*
 * Unpacks a tar.gz by inflating it through a pipe that feeds the archive reader, whose entries go
 * to an EntryHandler.
 */
#include "core/download/archive_walk.hpp"
#include "core/download/extract_archive.hpp"
#include "core/download/inflate_pipe.hpp"

namespace kelp::extract {

using errorx::Result;
using errorx::Status;

namespace {

// Only refers to the pipe, which must therefore outlive it.
class PipeSource final : public ArchiveSource {
 public:
  explicit PipeSource(InflatePipe& pipe) : pipe_(pipe) {}
  Result<std::span<const uint8_t>> Read() override { return pipe_.Next(); }

 private:
  InflatePipe& pipe_;
};

// Puts the entry's name before the cause, as in "handling file: go/VERSION: ...".
errorx::Error WrapTarFailure(const EntryFailure& failure) {
  return errorx::Plainf("handling file: %s: %s", failure.name.c_str(), failure.error.Text().c_str());
}

}  // namespace

Status ExtractTarGzip(const std::stop_token& context, Reader& reader, const std::string& dir) {
  InflatePipe pipe(reader);
  PipeSource source(pipe);
  auto handle = OpenTarReader(source);
  if (!handle.ok()) return handle.error();
  EntryHandler handler = extractHandler(dir);
  KELP_TRY(WalkArchive(handle->get(), source, context, handler, LinkContent::kNone, WrapTarFailure));
  // Reached only when the walk succeeded; a failure in the remaining input still fails the
  // extraction.
  return pipe.Drain();
}

}  // namespace kelp::extract
