// The release index read while it arrives: the bytes go to a thread of the
// stream's own in batches, and the reader reads the releases whole in them.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/module/abi_error.hpp"
#include "core/module/index_reader.hpp"
#include "core/module/module_parts.hpp"

namespace kelp::net_module {
inline namespace KELP_BYTES_NAMESPACE {

namespace {

// The bytes not read yet, from the reading's place on, with the zero
// padding behind them: what a whole reading of the rest is given. Kept small
// by reading on whenever a batch has come.
class UnreadText {
 public:
  UnreadText(void* context, IndexReader::OnFile on_file, size_t batch, const kelp_index_wanted& wanted)
      : reader_(context, on_file, wanted), batch_(batch), next_try_(batch) {}

  void Take(const char* data, size_t size) {
    if (size == 0) return;
    Append(data, size);
    if (size_ < next_try_ || reader_.blocked()) return;
    const size_t read = reader_.ReadSome(text_.get(), size_);
    std::memmove(text_.get(), text_.get() + read, size_ - read);
    size_ -= read;
    std::memset(text_.get() + size_, 0, KELP_NET_JSON_PADDING);
    // A release still cut off is tried again only once twice its bytes are
    // at hand, so that a huge one is not read over and over.
    next_try_ = std::max(size_ + batch_, 2 * size_);
  }

  bool ReadRest() {
    static constexpr char kNoText[KELP_NET_JSON_PADDING] = {};
    return reader_.ReadRest(text_ != nullptr ? text_.get() : kNoText, size_);
  }

  std::string Error() const { return reader_.Error(); }

 private:
  void Append(const char* data, size_t size) {
    if (size_ + size + KELP_NET_JSON_PADDING > capacity_) {
      const size_t capacity = std::max(2 * capacity_, size_ + size + KELP_NET_JSON_PADDING);
      auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
      if (size_ > 0) std::memcpy(bigger.get(), text_.get(), size_);
      text_ = std::move(bigger);
      capacity_ = capacity;
    }
    std::memcpy(text_.get() + size_, data, size);
    size_ += size;
    std::memset(text_.get() + size_, 0, KELP_NET_JSON_PADDING);
  }

  IndexReader reader_;
  const size_t batch_;
  std::unique_ptr<char[]> text_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t next_try_;
};

}  // namespace

// Each batch goes to a thread of the stream's own, which reads it while the
// caller receives the next: the reading then takes little more time than
// the transfer. Without a thread the caller reads.
class IndexStream::State {
 public:
  State(void* context, IndexReader::OnFile on_file, size_t batch, const kelp_index_wanted& wanted)
      : unread_(context, on_file, batch, wanted), batch_(batch) {}
  ~State() { Stop(true); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void Feed(const char* data, size_t size) {
    // Room for a batch and the piece that completes it, so that the buffers
    // the thread hands back are filled again without growing.
    if (filling_.capacity() == 0) filling_.reserve(2 * batch_);
    filling_.insert(filling_.end(), data, data + size);
    if (filling_.size() >= batch_) HandOver();
  }

  int Finish(char** error) {
    Stop(false);
    if (out_of_memory_) return Fail(error, std::bad_alloc().what());
    unread_.Take(filling_.data(), filling_.size());
    return unread_.ReadRest() ? 0 : Fail(error, unread_.Error());
  }

 private:
  // Batches waiting for the thread: the caller waits beyond these.
  static constexpr size_t kQueued = 2;

  void HandOver() {
    if (!Started()) {
      unread_.Take(filling_.data(), filling_.size());
      filling_.clear();
      return;
    }
    std::vector<char> next;
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return queue_.size() < kQueued; });
      queue_.push_back(std::move(filling_));
      if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    ready_.notify_one();
    filling_ = std::move(next);
    filling_.clear();
  }

  bool Started() {
    if (thread_.joinable()) return true;
    if (no_thread_) return false;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      no_thread_ = true;
    }
    return !no_thread_;
  }

  // The thread: reads each batch handed over, and keeps its buffer for the
  // next, until stopped. Only memory can fail; the bytes after that are
  // left unread.
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      if (queue_.empty() || abandoned_) return;
      std::vector<char> batch = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      room_.notify_one();
      try {
        if (!out_of_memory_) unread_.Take(batch.data(), batch.size());
      } catch (...) {
        out_of_memory_ = true;
      }
      batch.clear();
      lock.lock();
      spare_.push_back(std::move(batch));
    }
  }

  // Ends the thread once it has read every batch, or at once when the
  // reading is abandoned.
  void Stop(bool abandon) {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      abandoned_ = abandon;
    }
    ready_.notify_one();
    thread_.join();
  }

  UnreadText unread_;  // the thread's while it runs
  const size_t batch_;
  bool out_of_memory_ = false;  // the thread's while it runs
  std::vector<char> filling_;
  bool no_thread_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a batch waits, or the thread is to stop
  std::condition_variable room_;   // a batch was taken
  std::deque<std::vector<char>> queue_;
  std::vector<std::vector<char>> spare_;
  bool stopping_ = false;
  bool abandoned_ = false;
};

IndexStream::IndexStream(void* context, void (*on_file)(void* context, const kelp_index_file* file), size_t batch,
                         const kelp_index_wanted& wanted)
    : state_(std::make_unique<State>(context, on_file, batch, wanted)) {}

IndexStream::~IndexStream() = default;

int IndexStream::Feed(const char* data, size_t size, char** error) {
  return Guarded(error, [&] {
    state_->Feed(data, size);
    return 0;
  });
}

int IndexStream::Finish(char** error) {
  return Guarded(error, [&] { return state_->Finish(error); });
}

}  // namespace KELP_BYTES_NAMESPACE
}  // namespace kelp::net_module
