/*
 * Unpacks an archive from the caller's open descriptor, either a finished file whose name picks
 * the reader or a gzip-compressed tar that is still being written. Both entry points run inside
 * Guarded, so a failure leaves as a return code with its message in *error. The descriptor remains
 * the caller's.
 */
#include <algorithm>

#include "core/module/abi_error.hpp"
#include "core/module/archive_format.hpp"
#include "core/module/extract_archive.hpp"
#include "core/module/module_parts.hpp"
#include "core/module/reader.hpp"
#include "core/platform/file.hpp"

namespace kelp::net_module {

namespace {

// The caller's descriptor as a File, handed back open however the call ends.
class Borrowed {
 public:
  Borrowed(int fd, std::string name) : file(fd, std::move(name)) {}
  // Runs before the member's own destructor, so the File has already given up the descriptor when
  // it is destroyed.
  ~Borrowed() { (void)file.Release(); }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;

  platform::File file;
};

errorx::Status Extract(int fd, const std::string& path, const std::string& dir, uint64_t archive_size) {
  Borrowed archive(fd, path);
  extract::FileReader reader(archive.file);
  const extract::UnpackLimits limits{.archive_size = archive_size};
  switch (archive_format::FormatOf(path)) {
    case archive_format::Format::kTarGzip: return extract::ExtractTarGzip(reader, dir, limits);
    case archive_format::Format::kZip: return extract::ExtractZip(reader, dir, limits);
    case archive_format::Format::kUnsupported: break;
  }
  // A path such as "x.tgz" matches neither ending and is reported here as ".tgz".
  return errorx::Plainf("unsupported archive format: %s", archive_format::ExtensionOf(path).c_str());
}

// Reads a file from its start while its writer appends to it, by offset,
// so that the writer's own position is left alone.
class GrowingReader final : public extract::Reader {
 public:
  GrowingReader(int fd, const kelp_growing_file& file) : download_(fd, "the download"), file_(file) {}

  errorx::Result<size_t> Read(void* buffer, size_t size) override {
    // Waits only when everything announced has been read. At offset 100 with 100 available, a wait
    // returning 250 allows up to 150 more bytes; one returning 100 is the end, and a negative one
    // a failure.
    if (offset_ == available_) {
      const int64_t now = file_.wait(file_.context, offset_);
      if (now < 0) return errorx::Plainf("the download ended before the archive was complete");
      available_ = static_cast<uint64_t>(now);
      if (available_ <= offset_) return size_t{0};
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, available_ - offset_));
    KELP_TRY_ASSIGN(n, download_.file.ReadAt(buffer, want, offset_));
    // Bytes past offset_ were already announced, so reading none is an error rather than the end
    // of the stream.
    if (*n == 0) return errorx::Plainf("read the download: it shrank while being read");
    offset_ += *n;
    return *n;
  }

 private:
  Borrowed download_;
  // Held by reference: the caller's struct must outlive the reader.
  const kelp_growing_file& file_;
  uint64_t offset_ = 0;
  uint64_t available_ = 0;
};

}  // namespace

int ExtractArchive(int fd, const char* path, const char* dir, uint64_t archive_size, char** error) {
  return Guarded(error, [&] { return Report(error, Extract(fd, path, dir, archive_size)); });
}

int ExtractGrowing(int fd, const char* dir, uint64_t archive_size, const kelp_growing_file* file, char** error) {
  return Guarded(error, [&] {
    GrowingReader reader(fd, *file);
    return Report(error, extract::ExtractTarGzip(reader, dir, {.archive_size = archive_size}));
  });
}

}  // namespace kelp::net_module
