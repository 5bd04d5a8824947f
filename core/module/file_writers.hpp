#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/module/target_dir.hpp"
#include "core/platform/file.hpp"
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
// A file goes to the thread with the least work queued, by size (ties in
// turn), unless a file of the same path is still in flight: then to that
// one's thread, in archive order, so a later entry still replaces an
// earlier one. A file whose directory has files in flight goes where they
// went while that thread has little queued. A
// directory that the reader is about to make waits until no file of its
// name is still to be created (AwaitCreation), so names clash as they would
// one after another. The data and the files in flight are bounded by a fixed
// budget; data that its source keeps valid is not copied at all.
class FileWriters {
 public:
  struct Job;
  struct Block;
  // Part of a file's data: in one block of the budget (small files share a
  // block), or in the source's memory that `keep` holds.
  struct Piece {
    Block* block;
    const char* data;
    size_t size;
    int64_t offset;
    std::shared_ptr<const void> keep;
  };

  FileWriters();
  // Waits for the files begun so far.
  ~FileWriters();
  FileWriters(const FileWriters&) = delete;
  FileWriters& operator=(const FileWriters&) = delete;

  // What to write: the file `name` in dir, created with `mode` or emptied
  // when it exists, never through a link. `path` names it in errors and
  // picks its thread; `index` and `entry` name the archive entry. `size`
  // is the length the archive records, which weighs the file's work.
  struct FileSpec {
    size_t index;
    std::string entry;
    std::string path;
    Dir dir;
    std::string name;
    platform::Mode mode;
    uint64_t size = 0;
  };

  // Starts a file; waits while too many are in flight. Every job begun must
  // be ended.
  Job* Begin(FileSpec file);
  // Begins, fills and ends a file in one hand-over, as most small files
  // arrive: `data` is all of its content, kept valid by `keep` (nothing when
  // size is 0), at offset. One wake-up of its writer instead of three.
  void WriteWhole(FileSpec file, const void* data, size_t size, int64_t offset, std::shared_ptr<const void> keep);
  // Queues data for the file at offset: as it is while `keep` holds it
  // valid, else a copy, waiting while every block of the budget is in flight.
  void Append(Job* job, const void* data, size_t size, int64_t offset, std::shared_ptr<const void> keep = nullptr);
  // No more data: the file is closed once written.
  void End(Job* job);

  // Wakes every thread that sleeps while work for it waits: the reader
  // calls it before it waits for anything, so that no thread sleeps on work
  // that what the reader waits for depends on. Begin, WriteWhole and small
  // pieces wake a sleeping thread only in batches.
  void Flush();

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

  // Where the files of one path in flight go, and how many are not created.
  struct InFlight {
    Worker* worker;
    size_t jobs;
    size_t uncreated;
  };

  // Where the files of one directory in flight went last, and how many.
  struct DirFlight {
    Worker* worker;
    size_t jobs;
  };

  Worker& Pick(const FileSpec& file);
  std::unique_ptr<Job> NewJob(FileSpec file);
  static void Queue(std::unique_ptr<Job> job);
  static bool Owe(Worker& worker, const Job* job, bool urgent);
  static void Sleep(Worker& worker, std::unique_lock<std::mutex>& lock, const Job* awaited,
                    const std::function<bool()>& ready);
  void Run(Worker& worker);
  void Write(Worker& worker, Job& job);
  void Fail(const Job& job, errorx::Error error);
  void Created(const std::string& path);
  Piece Carve(size_t size, int64_t offset);
  Block* TakeBlock();
  void Release(Block* block);
  void JobDone(const Job& job);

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
  std::unordered_map<std::string, InFlight> in_flight_;
  std::unordered_map<const platform::Dir*, DirFlight> dirs_;
  size_t turn_ = 0;  // where Pick starts looking
  std::atomic<bool> failed_{false};
  std::mutex failure_mutex_;
  std::optional<EntryFailure> failure_;
  bool finished_ = false;
};

}  // namespace kelp::extract
