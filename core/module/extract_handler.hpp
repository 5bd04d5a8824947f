#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/module/file_writers.hpp"
#include "core/module/target_dir.hpp"
#include "core/module/unpack_limits.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::extract {

// One stretch of an entry's content at its offset in the file.
struct Block {
  const void* data = nullptr;
  size_t size = 0;
  int64_t offset = 0;
  // When set, data stays valid while this is held, so it need not be copied.
  std::shared_ptr<const void> keep;
};

// An entry's content, read block by block; an empty block ends it.
class EntryContent {
 public:
  virtual ~EntryContent() = default;
  virtual errorx::Result<Block> Next() = 0;
};

// A content held whole in memory: a link's target, which becomes the file.
class TextContent final : public EntryContent {
 public:
  explicit TextContent(std::string text) : text_(std::move(text)) {}
  errorx::Result<Block> Next() override {
    if (done_) return Block{};
    done_ = true;
    return Block{text_.data(), text_.size(), 0, nullptr};
  }

 private:
  std::string text_;
  bool done_ = false;
};

// One archive entry as the reader hands it over.
struct Entry {
  std::string name;  // as stored, parts separated by "/"
  bool is_dir = false;
  platform::Mode mode = 0;  // the permission bits the archive records
  std::string link;         // a link's target; links are unpacked as regular files
  EntryContent* content = nullptr;
  // The earlier entry a tar hard link names: the link becomes a copy of it.
  std::string hardlink;
  // The content's length as the archive records it; 0 when it records none.
  uint64_t size = 0;
};

// Unpacks entries below one directory: directories with bits 0755, every
// other entry (links and special files too) as a regular file holding the
// entry's content, with the recorded bits less setuid, setgid and sticky.
// Missing parents are made with 0755. A hard link becomes a copy of the
// file it names. A name whose cleaned join with the directory leaves it is
// refused. Every entry and every unpacked byte is charged to the budget,
// which stops a decompression bomb. Files are written on other threads, so
// a file that cannot be made or written shows in Failed() and Finish(), not
// as Handle's result.
class EntryHandler {
 public:
  EntryHandler(const std::string& dir, UnpackBudget& budget);

  // Makes the entry, the `index`-th of the archive; the error of a directory
  // that cannot be made or of content that cannot be read.
  errorx::Status Handle(size_t index, const Entry& entry);

  bool Failed() const { return writers_ && writers_->Failed(); }
  // Wakes the writers for what waits for them (FileWriters::Flush); the
  // reader calls it before it waits for its source.
  void Flush() {
    if (writers_) writers_->Flush();
  }
  // Waits until every file is written; the failure of the earliest entry.
  std::optional<EntryFailure> Finish();

 private:
  // The content's next block, charged to the budget.
  errorx::Result<Block> NextBlock(EntryContent& content);
  errorx::Status WriteFile(size_t index, const Entry& entry, const std::string& path, const std::string& relative);
  errorx::Status WriteLinkCopy(size_t index, const Entry& entry, const std::string& path, const std::string& relative);

  TargetDir target_;
  UnpackBudget& budget_;
  std::unique_ptr<FileWriters> writers_;
};

// The per-entry handler for unpacking into dir.
EntryHandler extractHandler(const std::string& dir, UnpackBudget& budget);

}  // namespace kelp::extract
