/*
 * Drives a libarchive reader over an ArchiveSource and passes each entry to an EntryHandler. Open
 * wires the source's Read, and Seek where allowed, into libarchive's callbacks; WalkArchive then
 * steps through the headers and lends the handler a content object that pulls data blocks on
 * demand. Errors cannot cross the C callbacks, so they are parked in source.failure, where
 * ReaderError picks them up. The source must outlive the handle, which keeps a bare pointer to it.
 */
#include "core/module/archive_walk.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace kelp::extract {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

void ArchiveFree::operator()(struct archive* handle) const { archive_read_free(handle); }

Result<int64_t> ArchiveSource::Seek(int64_t, int) { return Plainf("seek: not supported"); }

std::shared_ptr<const void> ArchiveSource::Hold(const void*, size_t) { return nullptr; }

namespace {

errorx::Error ReaderError(struct archive* handle, ArchiveSource& source) {
  if (source.failure) return *source.failure;
  const char* text = archive_error_string(handle);
  return Plainf("%s", text != nullptr ? text : "archive: unknown error");
}

// The returned count steers libarchive: a positive one is data, 0 the end of input and -1 a
// failure. An empty block from Read therefore ends the archive without any special case.
la_ssize_t ReadCallback(struct archive*, void* context, const void** buffer) {
  auto& source = *static_cast<ArchiveSource*>(context);
  auto block = source.Read();
  if (!block.ok()) {
    source.failure = block.error();
    return -1;
  }
  *buffer = block->data();
  return static_cast<la_ssize_t>(block->size());
}

la_int64_t SeekCallback(struct archive*, void* context, la_int64_t offset, int whence) {
  auto& source = *static_cast<ArchiveSource*>(context);
  auto position = source.Seek(offset, whence);
  if (!position.ok()) {
    source.failure = position.error();
    return ARCHIVE_FATAL;
  }
  return *position;
}

// Format support and callbacks must be in place before archive_read_open1, which may already read
// from the source. If opening fails, the error is built before the handle, which owns the message
// text, is freed.
Result<ArchiveHandle> Open(ArchiveSource& source, int (*support)(struct archive*), bool seekable) {
  ArchiveHandle handle(archive_read_new());
  if (!handle) return Plainf("archive: out of memory");
  support(handle.get());
  archive_read_set_read_callback(handle.get(), ReadCallback);
  if (seekable) archive_read_set_seek_callback(handle.get(), SeekCallback);
  archive_read_set_callback_data(handle.get(), &source);
  if (archive_read_open1(handle.get()) != ARCHIVE_OK) return ReaderError(handle.get(), source);
  return handle;
}

int SupportTar(struct archive* handle) {
  // An empty stream is an archive without entries.
  archive_read_support_format_empty(handle);
  return archive_read_support_format_tar(handle);
}

// Data blocks straight from the reader's buffers: no copy on this side.
class ReaderContent final : public EntryContent {
 public:
  ReaderContent(struct archive* handle, ArchiveSource& source) : handle_(handle), source_(source) {}
  Result<Block> Next() override {
    Block block;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(handle_, &block.data, &block.size, &offset);
    // The empty block tells the handler that the content is complete.
    if (status == ARCHIVE_EOF) return Block{};
    // A warning here is a damaged entry (a zip CRC-32 mismatch, say).
    if (status != ARCHIVE_OK) return ReaderError(handle_, source_);
    block.offset = offset;
    // Data straight from the source's block can be written from there; a
    // stretch the reader put together in its own buffer cannot.
    block.keep = source_.Hold(block.data, block.size);
    return block;
  }

 private:
  struct archive* handle_;
  ArchiveSource& source_;
};

std::string NameOf(struct archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  // The plain getter gives null when the name cannot be converted to the current locale; the UTF-8
  // form may still exist.
  if (name == nullptr) name = archive_entry_pathname_utf8(entry);
  return name != nullptr ? name : "";
}

// The file a tar hard link names, when the link carries no data of its own.
std::string HardLinkOf(struct archive_entry* entry) {
  const char* link = archive_entry_hardlink(entry);
  // A link recorded with size 0 returns its target and becomes a copy; one with 12 bytes returns
  // nothing, so its own data is unpacked.
  if (link == nullptr || archive_entry_size(entry) > 0) return {};
  return link;
}

std::string LinkOf(struct archive_entry* entry) {
  const char* link = archive_entry_symlink(entry);
  if (link == nullptr) link = archive_entry_hardlink(entry);
  return link != nullptr ? link : "";
}

// At least one of the two must be set. With a at entry 7 and b at entry 3, b is returned; on equal
// indexes a wins.
const EntryFailure& Earliest(const std::optional<EntryFailure>& a, const std::optional<EntryFailure>& b) {
  if (!a) return *b;
  if (!b) return *a;
  return b->index < a->index ? *b : *a;
}

}  // namespace

Result<ArchiveHandle> OpenTarReader(ArchiveSource& source) { return Open(source, SupportTar, false); }

Status WalkArchive(struct archive* handle, ArchiveSource& source, EntryHandler& handler, LinkContent links,
                   const WrapFailure& wrap) {
  std::optional<EntryFailure> failure;
  std::optional<errorx::Error> reader_error;
  // Files are written on other threads, so Failed() can turn true between entries; the walk then
  // stops and Finish() supplies the reason.
  for (size_t index = 0; !handler.Failed(); ++index) {
    struct archive_entry* raw = nullptr;
    const int status = archive_read_next_header(handle, &raw);
    if (status == ARCHIVE_EOF) break;
    // A retry is a damaged header that the reader would skip; stop there.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      reader_error = ReaderError(handle, source);
      break;
    }
    ReaderContent data(handle, source);
    // Declared outside the branch because entry.content may point to it until Handle returns.
    std::optional<TextContent> text;
    Entry entry{NameOf(raw), archive_entry_filetype(raw) == AE_IFDIR, archive_entry_perm(raw), LinkOf(raw), &data, {}};
    if (links == LinkContent::kTargetText && archive_entry_filetype(raw) == AE_IFLNK) {
      text.emplace(entry.link);
      entry.content = &*text;
    }
    if (links == LinkContent::kNone) entry.hardlink = HardLinkOf(raw);
    if (archive_entry_size_is_set(raw) && archive_entry_size(raw) > 0)
      entry.size = static_cast<uint64_t>(archive_entry_size(raw));
    if (Status handled = handler.Handle(index, entry); !handled.ok()) {
      failure = EntryFailure{index, entry.name, handled.error()};
      break;
    }
  }
  // Finish runs however the loop ended, so no write is pending on return. Its failure may belong
  // to an earlier entry than the one Handle refused, and an entry's failure takes precedence over
  // a reader error.
  const std::optional<EntryFailure> written = handler.Finish();
  if (failure || written) return wrap(Earliest(failure, written));
  if (reader_error) return *reader_error;
  return {};
}

}  // namespace kelp::extract
