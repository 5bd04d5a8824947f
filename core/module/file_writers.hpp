#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/module/target_dir.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::extract {

// The error of one archive entry, with its position in the archive.
struct EntryFailure {
  size_t index;
  std::string name;
  errorx::Error error;
};

// Writes files on a few threads while the archive is read: creating and
// filling many small files costs more system time than the reading does.
// Files with the same path go to the same thread, in archive order, so a
// later entry still replaces an earlier one; a directory that the reader is
// about to make waits until no file of its name is still to be created
// (AwaitCreation), so names clash as they would one after another.
// The data and the files in flight are bounded by a fixed budget.
class FileWriters {
 public:
  struct Job;
  struct Block;
  // Part of a file's data, in one block of the budget; small files share a
  // block.
  struct Piece {
    Block* block;
    char* data;
    size_t size;
    int64_t offset;
  };

  FileWriters();
  // Waits for the files begun so far.
  ~FileWriters();
  FileWriters(const FileWriters&) = delete;
  FileWriters& operator=(const FileWriters&) = delete;

  // What to write: the file `name` in dir, created with `mode` or emptied
  // when it exists, never through a link. `path` names it in errors and
  // picks its thread; `index` and `entry` name the archive entry.
  struct FileSpec {
    size_t index;
    std::string entry;
    std::string path;
    Dir dir;
    std::string name;
    mode_t mode;
  };

  // Starts a file; waits while too many are in flight. Every job begun must
  // be ended.
  Job* Begin(FileSpec file);
  // Queues a copy of data for the file at offset; waits while every block
  // of the budget is in flight.
  void Append(Job* job, const void* data, size_t size, int64_t offset);
  // No more data: the file is closed once written.
  void End(Job* job);

  // Returns once no file begun under path is still to be created.
  void AwaitCreation(const std::string& path);
  // Returns once every file begun so far is written and closed.
  void Drain();

  // True once any file failed; the reader stops early then.
  bool Failed() const { return failed_.load(std::memory_order_relaxed); }
  // Waits until every file is written; the failure of the earliest entry.
  std::optional<EntryFailure> Finish();

 private:
  struct Worker;

  void Run(Worker& worker);
  void Write(Worker& worker, Job& job);
  void Fail(const Job& job, errorx::Error error);
  void Created(const std::string& path);
  Piece Carve(size_t size, int64_t offset);
  Block* TakeBlock();
  void Release(Block* block);
  void JobDone();

  std::vector<std::unique_ptr<Worker>> workers_;
  // The budget: blocks of data and files in flight.
  std::mutex budget_mutex_;
  std::condition_variable budget_changed_;
  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<Block*> free_blocks_;
  // The block the reader is filling, and how far.
  Block* filling_ = nullptr;
  size_t filled_ = 0;
  size_t jobs_ = 0;
  std::mutex pending_mutex_;
  std::condition_variable pending_changed_;
  std::unordered_multiset<std::string> pending_;
  std::atomic<bool> failed_{false};
  std::mutex failure_mutex_;
  std::optional<EntryFailure> failure_;
  bool finished_ = false;
};

}  // namespace kelp::extract
