#include "core/module/extract_handler.hpp"

#include "core/helper/path.hpp"
#include "core/platform/paths.hpp"

namespace kelp::extract {

using errorx::Plainf;
using errorx::Status;

namespace {

constexpr platform::Mode kPermissionBits = 0777;

// The part of a clean path below root; empty for root itself.
std::string Relative(const std::string& root, const std::string& path) {
  if (path == root) return {};
  if (root == ".") return path;
  return path.substr(root == "/" ? 1 : root.size() + 1);
}

// Ends a file whatever way its content loop is left, so its writer moves on.
class JobEnd {
 public:
  JobEnd(FileWriters& writers, FileWriters::Job* job) : writers_(writers), job_(job) {}
  ~JobEnd() { writers_.End(job_); }
  JobEnd(const JobEnd&) = delete;
  JobEnd& operator=(const JobEnd&) = delete;

 private:
  FileWriters& writers_;
  FileWriters::Job* job_;
};

// The content of a file already unpacked, read back from it.
class FileContent final : public EntryContent {
 public:
  explicit FileContent(platform::File file) : file_(std::move(file)), buffer_(new char[kChunk]) {}

  errorx::Result<Block> Next() override {
    KELP_TRY_ASSIGN(n, file_.ReadAt(buffer_.get(), kChunk, static_cast<uint64_t>(offset_)));
    const Block block{buffer_.get(), *n, offset_, nullptr};
    offset_ += static_cast<int64_t>(*n);
    return block;
  }

 private:
  static constexpr size_t kChunk = 64 * 1024;
  platform::File file_;
  std::unique_ptr<char[]> buffer_;
  int64_t offset_ = 0;
};

std::string ParentOf(const std::string& relative) {
  return relative.find('/') == std::string::npos ? std::string() : helper::DirName(relative);
}

}  // namespace

EntryHandler::EntryHandler(const std::string& dir, UnpackBudget& budget)
    : target_(helper::CleanPath(dir)), budget_(budget) {}

EntryHandler extractHandler(const std::string& dir, UnpackBudget& budget) { return EntryHandler(dir, budget); }

Status EntryHandler::Handle(size_t index, const Entry& entry) {
  KELP_TRY(budget_.ChargeEntry());
  const std::string& root = target_.root();
  // Concatenation, then cleaning: an absolute name lands below root too.
  const std::string path = helper::JoinPath(root, entry.name);
  if (!helper::IsWithin(root, path)) return Plainf("refusing to write outside %s", platform::ShownPath(root).c_str());
  const std::string relative = Relative(root, path);
  if (entry.is_dir) return target_.MakeDirs(relative, writers_.get()).status();
  if (relative.empty()) return Plainf("open %s: is a directory", platform::ShownPath(root).c_str());
  if (!entry.hardlink.empty()) return WriteLinkCopy(index, entry, path, relative);
  return WriteFile(index, entry, path, relative);
}

// Tar names a hard link's file by its path in the archive, so the copy
// reads it back from the tree once every file begun so far is written.
Status EntryHandler::WriteLinkCopy(size_t index, const Entry& entry, const std::string& path,
                                   const std::string& relative) {
  const std::string& root = target_.root();
  const std::string source = helper::JoinPath(root, entry.hardlink);
  if (!helper::IsWithin(root, source) || source == root || source == path)
    return Plainf("hard link to %s: not a file of the archive", entry.hardlink.c_str());
  const std::string source_relative = Relative(root, source);
  if (writers_) writers_->Drain();
  KELP_TRY_ASSIGN(dir, target_.MakeDirs(ParentOf(source_relative), writers_.get()));
  auto file = (*dir)->OpenFile(helper::BaseName(source_relative), platform::kReadOnly);
  if (!file.ok()) return Plainf("hard link to %s: %s", entry.hardlink.c_str(), file.error().Text().c_str());
  FileContent content(std::move(*file));
  Entry copy = entry;
  copy.content = &content;
  return WriteFile(index, copy, path, relative);
}

errorx::Result<Block> EntryHandler::NextBlock(EntryContent& content) {
  auto block = content.Next();
  if (block.ok()) KELP_TRY(budget_.ChargeBytes(block->size));
  return block;
}

Status EntryHandler::WriteFile(size_t index, const Entry& entry, const std::string& path, const std::string& relative) {
  KELP_TRY_ASSIGN(dir, target_.MakeDirs(ParentOf(relative), writers_.get()));
  if (!writers_) writers_ = std::make_unique<FileWriters>();
  FileWriters::FileSpec file{
      index, entry.name, path, std::move(*dir), helper::BaseName(relative), entry.mode & kPermissionBits, entry.size};
  // Most small files come in one block that the source holds: a look at the
  // next block shows whether that is all, and the file then goes over whole.
  // Data the source does not hold must be copied before the next read.
  auto first = NextBlock(*entry.content);
  errorx::Result<Block> second = Block{};
  if (first.ok() && first->size > 0 && first->keep) second = NextBlock(*entry.content);
  if (!first.ok() || first->size == 0 || (first->keep && (!second.ok() || second->size == 0))) {
    // On a failure the file keeps what came before it, as block by block.
    const Status failure = first.ok() ? second.status() : first.status();
    if (!first.ok()) first = Block{};
    writers_->WriteWhole(std::move(file), first->data, first->size, first->offset, std::move(first->keep));
    return failure;
  }
  FileWriters::Job* job = writers_->Begin(std::move(file));
  JobEnd end(*writers_, job);
  writers_->Append(job, first->data, first->size, first->offset, std::move(first->keep));
  if (second->size > 0) writers_->Append(job, second->data, second->size, second->offset, std::move(second->keep));
  for (;;) {
    KELP_TRY_ASSIGN(block, NextBlock(*entry.content));
    if (block->size == 0) return {};
    writers_->Append(job, block->data, block->size, block->offset, std::move(block->keep));
  }
}

std::optional<EntryFailure> EntryHandler::Finish() {
  if (!writers_) return std::nullopt;
  return writers_->Finish();
}

}  // namespace kelp::extract
