/*
 * Unpacks a zip archive by letting zip::ReadZip drive: it pulls bytes through ReaderSource and
 * passes members to HandlerVisitor, which turns each into an Entry for the EntryHandler. File
 * content goes on chunk by chunk, while a link's target is gathered in full first. A member can
 * fail during its visit or show up as failed only in the handler's Finish, so ExtractZip compares
 * both and reports the lower index. A read error tied to no member is returned unchanged.
 */
#include <cstring>

#include "core/module/extract_archive.hpp"
#include "core/module/extract_handler.hpp"
#include "core/module/zip_reader.hpp"

namespace kelp::extract {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

// The archive as the zip reader sees it: its measured length, read by
// offset so that the file's own position is left alone.
class ReaderSource final : public zip::ZipSource {
 public:
  ReaderSource(SeekableReader& reader, uint64_t size) : reader_(reader), size_(size) {}
  uint64_t Size() const override { return size_; }
  Status ReadAt(void* buffer, size_t size, uint64_t offset) override {
    auto read_some = [this](void* at, size_t n, uint64_t from) { return reader_.ReadAt(at, n, from); };
    KELP_TRY_ASSIGN(whole, zip::ReadAllAt(read_some, buffer, size, offset));
    if (!*whole) return Plainf("read the archive: it ends early");
    return {};
  }

 private:
  SeekableReader& reader_;
  uint64_t size_;
};

// A member's chunks as the handler's blocks, handed over without a copy.
class ChunkContent final : public EntryContent {
 public:
  explicit ChunkContent(zip::MemberContent& content) : content_(content) {}
  // An empty Block marks the end. Offsets are running sums of the chunk sizes: chunks of 65536 and
  // 10 bytes get offsets 0 and 65536.
  Result<Block> Next() override {
    KELP_TRY_ASSIGN(chunk, content_.Next());
    if (*chunk == nullptr) return Block{};
    const Block block{(*chunk)->data, (*chunk)->size, offset_, *chunk};
    offset_ += static_cast<int64_t>((*chunk)->size);
    return block;
  }

 private:
  zip::MemberContent& content_;
  int64_t offset_ = 0;
};

// A link's target is its content; a longer one than any system allows is
// not a link.
constexpr size_t kMaxLinkTarget = 4096;

// The size is checked after each append, so 4096 bytes pass and 4097 fail, and an overlong target
// is given up without reading the rest.
Result<std::string> LinkTarget(zip::MemberContent& content) {
  std::string target;
  for (;;) {
    KELP_TRY_ASSIGN(chunk, content.Next());
    if (*chunk == nullptr) return target;
    target.append(reinterpret_cast<const char*>((*chunk)->data), (*chunk)->size);
    if (target.size() > kMaxLinkTarget) return Plainf("a link target longer than %zu bytes", kMaxLinkTarget);
  }
}

class HandlerVisitor final : public zip::MemberVisitor {
 public:
  explicit HandlerVisitor(EntryHandler& handler) : handler_(handler) {}

  Status Visit(size_t index, const zip::Member& member, zip::MemberContent& content) override {
    ChunkContent chunks(content);
    std::optional<TextContent> text;
    Entry entry{member.name, member.kind == zip::MemberKind::kDir, member.mode, {}, &chunks, {}, member.size};
    if (member.kind == zip::MemberKind::kSymlink) {
      auto target = LinkTarget(content);
      if (!target.ok()) return Fail(index, member, target.error());
      entry.link = *target;
      // LinkTarget has used up the member's content, so the entry gets the target's text instead.
      // The optional is declared outside this block because Handle still reads through the
      // pointer.
      entry.content = &text.emplace(*target);
    }
    if (Status handled = handler_.Handle(index, entry); !handled.ok()) return Fail(index, member, handled.error());
    return {};
  }

  bool Stopped() const override { return handler_.Failed(); }

  std::optional<EntryFailure> failure;

 private:
  Status Fail(size_t index, const zip::Member& member, const errorx::Error& error) {
    failure = EntryFailure{index, member.name, error};
    return error;
  }

  EntryHandler& handler_;
};

Result<uint64_t> StreamSize(SeekableReader& reader) {
  auto size = reader.Size();
  if (!size.ok()) return Plainf("determining stream size: %s", size.error().Text().c_str());
  return size;
}

errorx::Error WrapZipFailure(const EntryFailure& failure) {
  return Plainf("handling file %zu: %s: %s", failure.index, failure.name.c_str(), failure.error.Text().c_str());
}

// At least one of the two must be set. On equal indexes the first argument wins.
const EntryFailure& Earliest(const std::optional<EntryFailure>& a, const std::optional<EntryFailure>& b) {
  if (!a) return *b;
  if (!b) return *a;
  return b->index < a->index ? *b : *a;
}

}  // namespace

Status ExtractZip(SeekableReader& reader, const std::string& dir, const UnpackLimits& limits) {
  KELP_TRY_ASSIGN(size, StreamSize(reader));
  ReaderSource source(reader, *size);
  // The budget takes an atomic count; here the archive's size is known up front, so it stays
  // constant.
  const std::atomic<uint64_t> length{*size};
  UnpackBudget budget(limits, length);
  EntryHandler handler = extractHandler(dir, budget);
  HandlerVisitor visitor(handler);
  const Status read = zip::ReadZip(source, visitor);
  // Finish comes before either failure is looked at: if the visit failed at member 7 and Finish
  // returns member 3, member 3 is reported.
  const std::optional<EntryFailure> written = handler.Finish();
  if (visitor.failure || written) return WrapZipFailure(Earliest(visitor.failure, written));
  return read;
}

}  // namespace kelp::extract
