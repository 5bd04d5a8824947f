#include "core/module/file_writers.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace kelp::extract {

using errorx::Status;

namespace {

// Chosen by measurement (bench/extract/README.md): the threads take the
// system time of file creation off the reader, and together outpace one
// process writing the same tree.
constexpr size_t kWorkerCount = 4;
// Data that must be copied (the source cannot hold it) sits in fixed
// blocks, allocated as needed up to the limit and then reused: memory stays
// bounded and the allocator out of the way. Enough for a run of small files
// to queue up behind a large one.
constexpr size_t kBlockSize = 32 * 1024;
constexpr size_t kBlockLimit = 16;
// Files whose data is held in the source's memory take no block; this
// bounds them. A run of small files must not stall the reader while the
// source's chunks hold a thousand of them.
constexpr size_t kJobLimit = 1024;
// What making and closing a file costs, counted as bytes written, when
// spreading files over the threads.
constexpr uint64_t kFileCost = 32 * 1024;
// Files of one directory stay with one thread while it has no more than
// this queued: threads creating files in one directory spin on its lock.
constexpr uint64_t kDirShare = 64 * kFileCost;
// A sleeping thread is woken once this many hand-overs await it, or at
// once for a large piece or a file's end, or when the reader itself is to
// wait (Flush): waking a thread costs the reader more than queueing a small
// file does.
constexpr size_t kWakeBatch = 8;
constexpr size_t kUrgentPiece = 64 * 1024;

// Never through a link: Dir opens no link of the name.
constexpr platform::OpenFlags kFileFlags = platform::kWriteOnly | platform::kCreate | platform::kTruncate;

}  // namespace

struct FileWriters::Block {
  std::unique_ptr<char[]> data;
  // Pieces not yet written, and the reader while it fills the block.
  std::atomic<int> users{0};
};

struct FileWriters::Worker {
  // Bytes (and file costs) queued and not yet written.
  std::atomic<uint64_t> load{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::unique_ptr<Job>> jobs;
  bool stopping = false;
  // While the thread sleeps: the job whose data it waits for, or null for
  // a new job; and the hand-overs since that have not woken it.
  bool sleeping = false;
  const Job* awaited = nullptr;
  size_t owed = 0;
  std::thread thread;
};

struct FileWriters::Job {
  Worker* worker;
  FileSpec file;
  // Named by file.path, which moves here: opening it builds no path.
  platform::File out;
  std::vector<Piece> pieces;
  bool ended = false;
};

FileWriters::FileWriters() {
  for (size_t i = 0; i < kWorkerCount; ++i) workers_.push_back(std::make_unique<Worker>());
  for (auto& worker : workers_) worker->thread = std::thread([this, w = worker.get()] { Run(*w); });
}

FileWriters::~FileWriters() { (void)Finish(); }

// Only the reader begins files, so the loads it compares can only fall
// meanwhile.
FileWriters::Worker& FileWriters::Pick(const FileSpec& file) {
  std::lock_guard lock(pending_mutex_);
  auto [found, fresh] = in_flight_.try_emplace(file.path, InFlight{nullptr, 0, 0});
  InFlight& flight = found->second;
  DirFlight& dir = dirs_.try_emplace(file.dir.get(), DirFlight{nullptr, 0}).first->second;
  if (fresh && dir.worker != nullptr && dir.worker->load.load(std::memory_order_relaxed) <= kDirShare)
    flight.worker = dir.worker;
  if (flight.worker == nullptr) {
    // The search starts at each thread in turn, so that idle threads, which
    // all weigh 0, share a run of small files instead of the first taking it.
    const size_t count = workers_.size();
    const size_t start = turn_++;
    flight.worker = workers_[start % count].get();
    for (size_t i = 1; i < count; ++i) {
      Worker* worker = workers_[(start + i) % count].get();
      if (worker->load.load(std::memory_order_relaxed) < flight.worker->load.load(std::memory_order_relaxed))
        flight.worker = worker;
    }
    dir.worker = flight.worker;
  }
  ++dir.jobs;
  ++flight.jobs;
  ++flight.uncreated;
  flight.worker->load.fetch_add(file.size + kFileCost, std::memory_order_relaxed);
  return *flight.worker;
}

std::unique_ptr<FileWriters::Job> FileWriters::NewJob(FileSpec file) {
  {
    std::unique_lock lock(budget_mutex_);
    if (jobs_ >= kJobLimit) {
      lock.unlock();
      Flush();
      lock.lock();
    }
    budget_changed_.wait(lock, [&] { return jobs_ < kJobLimit; });
    ++jobs_;
  }
  Worker& worker = Pick(file);
  platform::File out(platform::kNoHandle, std::move(file.path));
  return std::make_unique<Job>(Job{&worker, std::move(file), std::move(out), {}, false});
}

void FileWriters::Queue(std::unique_ptr<Job> job) {
  Worker& worker = *job->worker;
  bool wake = false;
  {
    std::lock_guard lock(worker.mutex);
    wake = Owe(worker, nullptr, false);
    worker.jobs.push_back(std::move(job));
  }
  if (wake) worker.changed.notify_one();
}

// With the worker's lock held, after handing it something for `job` (null:
// a new job): whether to wake it now. Hand-overs it does not wait for count
// for nothing.
bool FileWriters::Owe(Worker& worker, const Job* job, bool urgent) {
  if (!worker.sleeping || worker.awaited != job) return false;
  if (!urgent && ++worker.owed < kWakeBatch) return false;
  worker.sleeping = false;
  worker.owed = 0;
  return true;
}

void FileWriters::Flush() {
  for (auto& worker : workers_) {
    bool wake = false;
    {
      std::lock_guard lock(worker->mutex);
      wake = worker->sleeping && worker->owed > 0;
      if (wake) {
        worker->sleeping = false;
        worker->owed = 0;
      }
    }
    if (wake) worker->changed.notify_one();
  }
}

// Sleeps until ready() holds, waiting for `awaited`'s data (null: a new job).
void FileWriters::Sleep(Worker& worker, std::unique_lock<std::mutex>& lock, const Job* awaited,
                        const std::function<bool()>& ready) {
  while (!ready()) {
    worker.sleeping = true;
    worker.awaited = awaited;
    worker.changed.wait(lock);
  }
  worker.sleeping = false;
  worker.owed = 0;
}

FileWriters::Job* FileWriters::Begin(FileSpec file) {
  auto job = NewJob(std::move(file));
  Job* handle = job.get();
  Queue(std::move(job));
  return handle;
}

void FileWriters::WriteWhole(FileSpec file, const void* data, size_t size, int64_t offset,
                             std::shared_ptr<const void> keep) {
  auto job = NewJob(std::move(file));
  if (size > 0) job->pieces.push_back({nullptr, static_cast<const char*>(data), size, offset, std::move(keep)});
  job->ended = true;
  Queue(std::move(job));
}

void FileWriters::Append(Job* job, const void* data, size_t size, int64_t offset, std::shared_ptr<const void> keep) {
  const char* bytes = static_cast<const char*>(data);
  Worker& worker = *job->worker;
  if (keep && size > 0) {
    bool wake = false;
    {
      std::lock_guard lock(worker.mutex);
      job->pieces.push_back({nullptr, bytes, size, offset, std::move(keep)});
      wake = Owe(worker, job, size >= kUrgentPiece);
    }
    if (wake) worker.changed.notify_one();
    return;
  }
  while (size > 0) {
    const size_t n = std::min(size, kBlockSize);
    Piece piece = Carve(n, offset);
    std::memcpy(const_cast<char*>(piece.data), bytes, n);
    bool wake = false;
    {
      std::lock_guard lock(worker.mutex);
      job->pieces.push_back(std::move(piece));
      wake = Owe(worker, job, false);
    }
    if (wake) worker.changed.notify_one();
    bytes += n;
    size -= n;
    offset += static_cast<int64_t>(n);
  }
}

void FileWriters::End(Job* job) {
  // Once ended, the job may be gone as soon as the lock is let go.
  Worker& worker = *job->worker;
  bool wake = false;
  {
    std::lock_guard lock(worker.mutex);
    wake = Owe(worker, job, true);
    job->ended = true;
  }
  if (wake) worker.changed.notify_one();
}

std::optional<EntryFailure> FileWriters::Finish() {
  if (!finished_) {
    finished_ = true;
    for (auto& worker : workers_) {
      {
        std::lock_guard lock(worker->mutex);
        worker->stopping = true;
      }
      worker->changed.notify_one();
    }
    for (auto& worker : workers_) worker->thread.join();
  }
  std::lock_guard lock(failure_mutex_);
  return failure_;
}

FileWriters::Piece FileWriters::Carve(size_t size, int64_t offset) {
  if (filling_ == nullptr || kBlockSize - filled_ < size) {
    if (filling_ != nullptr) Release(filling_);
    filling_ = TakeBlock();
    filled_ = 0;
  }
  filling_->users.fetch_add(1);
  Piece piece{filling_, filling_->data.get() + filled_, size, offset, nullptr};
  filled_ += size;
  return piece;
}

// A block held by the reader; waits while all are in flight.
FileWriters::Block* FileWriters::TakeBlock() {
  std::unique_lock lock(budget_mutex_);
  Block* block = nullptr;
  if (free_blocks_.empty() && blocks_.size() < kBlockLimit) {
    blocks_.push_back(std::make_unique<Block>());
    blocks_.back()->data.reset(new char[kBlockSize]);
    block = blocks_.back().get();
  } else {
    if (free_blocks_.empty()) {
      lock.unlock();
      Flush();
      lock.lock();
    }
    budget_changed_.wait(lock, [&] { return !free_blocks_.empty(); });
    block = free_blocks_.back();
    free_blocks_.pop_back();
  }
  block->users.store(1);
  return block;
}

void FileWriters::Release(Block* block) {
  if (block->users.fetch_sub(1) != 1) return;
  {
    std::lock_guard lock(budget_mutex_);
    free_blocks_.push_back(block);
  }
  budget_changed_.notify_one();
}

void FileWriters::JobDone(const Job& job) {
  job.worker->load.fetch_sub(job.file.size + kFileCost, std::memory_order_relaxed);
  {
    std::lock_guard lock(pending_mutex_);
    auto found = in_flight_.find(job.out.path());
    if (--found->second.jobs == 0) in_flight_.erase(found);
    auto dir = dirs_.find(job.file.dir.get());
    if (--dir->second.jobs == 0) dirs_.erase(dir);
  }
  {
    std::lock_guard lock(budget_mutex_);
    --jobs_;
  }
  budget_changed_.notify_one();
}

void FileWriters::Drain() {
  Flush();
  std::unique_lock lock(budget_mutex_);
  budget_changed_.wait(lock, [&] { return jobs_ == 0; });
}

void FileWriters::AwaitCreation(const std::string& path) {
  Flush();
  std::unique_lock lock(pending_mutex_);
  pending_changed_.wait(lock, [&] {
    auto found = in_flight_.find(path);
    return found == in_flight_.end() || found->second.uncreated == 0;
  });
}

void FileWriters::Created(const std::string& path) {
  {
    std::lock_guard lock(pending_mutex_);
    --in_flight_.find(path)->second.uncreated;
  }
  pending_changed_.notify_all();
}

void FileWriters::Fail(const Job& job, errorx::Error error) {
  std::lock_guard lock(failure_mutex_);
  failed_.store(true, std::memory_order_relaxed);
  if (!failure_ || job.file.index < failure_->index)
    failure_ = EntryFailure{job.file.index, job.file.entry, std::move(error)};
}

void FileWriters::Run(Worker& worker) {
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock lock(worker.mutex);
      Sleep(worker, lock, nullptr, [&] { return worker.stopping || !worker.jobs.empty(); });
      if (worker.jobs.empty()) return;
      job = worker.jobs.front().get();
    }
    Write(worker, *job);
    JobDone(*job);
    {
      std::lock_guard lock(worker.mutex);
      worker.jobs.pop_front();
    }
  }
}

namespace {

// Writes pieces that follow one another in the file with one call each run.
Status WritePieces(platform::File& out, const std::vector<FileWriters::Piece>& pieces) {
  std::vector<platform::Bytes> run;
  size_t first = 0;
  while (first < pieces.size()) {
    run.clear();
    int64_t end = pieces[first].offset;
    size_t last = first;
    for (; last < pieces.size() && pieces[last].offset == end; ++last) {
      run.push_back({pieces[last].data, pieces[last].size});
      end += static_cast<int64_t>(pieces[last].size);
    }
    KELP_TRY(out.WriteAllAt(run, static_cast<uint64_t>(pieces[first].offset)));
    first = last;
  }
  return {};
}

Status OpenNoFollow(const FileWriters::FileSpec& file, platform::File& out) {
  Status opened = file.dir->OpenFile(file.name, kFileFlags, file.mode, out);
  // A symbolic link in the way is replaced, never followed.
  if (!opened.ok() && opened.error().code() == errorx::Code::kNotDirectory && file.dir->RemoveFile(file.name).ok())
    opened = file.dir->OpenFile(file.name, kFileFlags, file.mode, out);
  return opened;
}

}  // namespace

// Creates the file and writes its pieces as they arrive. After a failure
// the remaining pieces are only dropped, so the blocks still come back.
void FileWriters::Write(Worker& worker, Job& job) {
  platform::File& out = job.out;
  if (!Failed()) {
    if (Status opened = OpenNoFollow(job.file, out); !opened.ok()) Fail(job, opened.error());
  }
  Created(out.path());
  for (;;) {
    std::vector<Piece> pieces;
    {
      std::unique_lock lock(worker.mutex);
      Sleep(worker, lock, &job, [&] { return !job.pieces.empty() || job.ended; });
      if (job.pieces.empty()) break;
      pieces.swap(job.pieces);
    }
    if (out.is_open()) {
      if (Status written = WritePieces(out, pieces); !written.ok()) {
        Fail(job, written.error());
        out.Close();
      }
    }
    for (const Piece& piece : pieces)
      if (piece.block != nullptr) Release(piece.block);
  }
  if (out.is_open()) {
    if (Status closed = out.CloseChecked(); !closed.ok()) Fail(job, closed.error());
  }
}

}  // namespace kelp::extract
