#include "core/module/zip_reader.hpp"

#include "core/module/zip_inflate.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace kelp::zip {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kLocalSize = 30;
// Chunks of the member the visitor is taking that may wait for it.
constexpr size_t kCurrentAhead = 4;
constexpr unsigned kMaxThreads = 8;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }

// The buffers of chunks not yet freed, by their capacity; chunks outlive the
// reading when the visitor's writers hold them.
// `room` wakes the threads waiting to hand over a chunk, `ready` the visitor
// waiting for one: each side is woken only by what it waits for.
struct Budget {
  explicit Budget(const ReadLimits& limits)
      : window(limits.window), buffer_size(limits.chunk + 1), whole_buffers(limits.whole_buffers) {}

  // What a buffer with room for `needed` bytes takes.
  size_t CapacityFor(size_t needed) const { return whole_buffers ? buffer_size : needed; }

  std::mutex mutex;
  std::condition_variable room;
  std::condition_variable ready;
  const size_t window;
  // One byte beyond a chunk shows an entry that holds more than recorded.
  const size_t buffer_size;
  const bool whole_buffers;
  size_t held = 0;
  size_t waiting = 0;  // threads waiting for room
  // Whole-chunk buffers come back here, up to a window of them: large
  // allocations would each be a fresh mapping, faulted in page by page.
  std::vector<std::unique_ptr<uint8_t[]>> pool;

  std::unique_ptr<uint8_t[]> Buffer(size_t capacity) {
    if (capacity != buffer_size) return std::unique_ptr<uint8_t[]>(new uint8_t[capacity]);
    std::lock_guard lock(mutex);
    if (pool.empty()) return std::unique_ptr<uint8_t[]>(new uint8_t[capacity]);
    auto buffer = std::move(pool.back());
    pool.pop_back();
    return buffer;
  }

  // Waiters are woken once half the window is free rather than at every
  // freed chunk: waking every waiting thread for each would cost more than
  // the inflating.
  void Free(std::unique_ptr<uint8_t[]> buffer, size_t capacity) {
    bool wake = false;
    {
      std::lock_guard lock(mutex);
      wake = waiting > 0 && held > window / 2 && held - capacity <= window / 2;
      held -= capacity;
      if (capacity == buffer_size && pool.size() < window / buffer_size) pool.push_back(std::move(buffer));
    }
    if (wake) room.notify_all();
  }
};

// A chunk's buffer, returned to the budget when the last holder lets go.
struct OwnedChunk {
  ChunkBytes bytes;
  std::unique_ptr<uint8_t[]> buffer;
  size_t capacity = 0;
};

// One per member, so it allocates nothing until chunks come (a deque would,
// for each of the archive's thousands of members).
struct Slot {
  std::vector<Chunk> chunks;
  size_t first = 0;  // the chunks before it are taken
  bool done = false;
  std::unique_ptr<errorx::Error> error;

  size_t Waiting() const { return chunks.size() - first; }
};

class Pipeline {
 public:
  Pipeline(ZipSource& source, const std::vector<Member>& members, const ReadLimits& limits)
      : source_(source),
        members_(members),
        chunk_(limits.chunk),
        slots_(members.size()),
        budget_(std::make_shared<Budget>(limits)) {}

  void Work() {
    RawInflater inflater;
    std::unique_ptr<uint8_t[]> input(new uint8_t[chunk_]);
    for (;;) {
      size_t index = 0;
      {
        std::lock_guard lock(budget_->mutex);
        if (stop_ || next_ == members_.size()) return;
        index = next_++;
      }
      const Status produced = Produce(index, inflater, input.get());
      bool wake = false;
      {
        std::lock_guard lock(budget_->mutex);
        slots_[index].done = true;
        if (!produced.ok()) slots_[index].error = std::make_unique<errorx::Error>(produced.error());
        wake = index == current_;
      }
      if (wake) budget_->ready.notify_one();
    }
  }

  // The visitor's side: the next chunk of member `index`, which it takes now.
  Result<Chunk> Take(size_t index) {
    std::unique_lock lock(budget_->mutex);
    Slot& slot = slots_[index];
    budget_->ready.wait(lock, [&] { return slot.Waiting() > 0 || slot.done; });
    if (slot.Waiting() > 0) {
      Chunk chunk = std::move(slot.chunks[slot.first++]);
      // Its producer may wait for the member's chunks to drop below the mark.
      const bool wake = budget_->waiting > 0 && slot.Waiting() + 1 == kCurrentAhead;
      if (slot.Waiting() == 0) {
        slot.chunks.clear();
        slot.first = 0;
      }
      lock.unlock();
      if (wake) budget_->room.notify_all();
      return chunk;
    }
    if (slot.error) return *slot.error;
    return Chunk();
  }

  // The visitor is done with member `index`; what it left is dropped.
  void Advance(size_t index) {
    std::vector<Chunk> left;
    bool wake = false;
    {
      std::lock_guard lock(budget_->mutex);
      left.swap(slots_[index].chunks);
      slots_[index].first = 0;
      current_ = index + 1;
      // The producer of the next member may wait only while it is unfinished.
      wake = budget_->waiting > 0 && current_ < slots_.size() && !slots_[current_].done;
    }
    if (wake) budget_->room.notify_all();
  }

  void Stop() {
    {
      std::lock_guard lock(budget_->mutex);
      stop_ = true;
    }
    budget_->room.notify_all();
  }

 private:
  // Waits for room, unless the chunk is for the member being taken and few
  // of its chunks wait: that member must always move on.
  bool Push(size_t index, std::unique_ptr<uint8_t[]> buffer, size_t capacity, size_t size) {
    std::shared_ptr<Budget> budget = budget_;
    std::unique_lock lock(budget->mutex);
    ++budget->waiting;
    budget->room.wait(lock, [&] {
      return stop_ || budget->held + capacity <= budget->window ||
             (index == current_ && slots_[index].Waiting() < kCurrentAhead);
    });
    --budget->waiting;
    if (stop_) return false;
    budget->held += capacity;
    auto* owned = new OwnedChunk{{buffer.get(), size}, std::move(buffer), capacity};
    std::shared_ptr<OwnedChunk> chunk(owned, [budget](OwnedChunk* done) {
      budget->Free(std::move(done->buffer), done->capacity);
      delete done;
    });
    slots_[index].chunks.emplace_back(chunk, &chunk->bytes);
    const bool wake = index == current_;
    lock.unlock();
    if (wake) budget->ready.notify_one();
    return true;
  }

  // The local header must name the member and its method as the directory
  // does: readers that take them from one or the other would see different
  // archives.
  Result<uint64_t> DataStart(const Member& member) {
    const size_t size = kLocalSize + member.name.size();
    if (member.header_offset > source_.Size() || source_.Size() - member.header_offset < size)
      return Plainf("its local header lies outside the archive");
    std::unique_ptr<uint8_t[]> local(new uint8_t[size]);
    if (auto read = source_.ReadAt(local.get(), size, member.header_offset); !read.ok()) return read.error();
    if (Le32(local.get()) != kLocalSignature) return Plainf("damaged local header");
    if (Le16(local.get() + 26) != member.name.size() ||
        std::memcmp(local.get() + kLocalSize, member.name.data(), member.name.size()) != 0)
      return Plainf("the local header names another file");
    if (Le16(local.get() + 8) != member.method) return Plainf("the local header names another method");
    const uint64_t start = member.header_offset + kLocalSize + Le16(local.get() + 26) + Le16(local.get() + 28);
    if (start > source_.Size() || source_.Size() - start < member.compressed_size)
      return Plainf("its data lies outside the archive");
    return start;
  }

  Status Produce(size_t index, RawInflater& inflater, uint8_t* input) {
    const Member& member = members_[index];
    KELP_TRY_ASSIGN(start, DataStart(member));
    uint64_t produced = 0;
    uint32_t crc = 0;
    auto emit = [&](std::unique_ptr<uint8_t[]> buffer, size_t capacity, size_t size) {
      produced += size;
      return Push(index, std::move(buffer), capacity, size);
    };
    if (member.method == 0) {
      if (Status copied = Copy(member, *start, crc, emit); !copied.ok()) return copied;
    } else {
      if (Status inflated = Inflate(member, *start, inflater, input, emit); !inflated.ok()) return inflated;
      crc = inflater.Crc32();
    }
    if (Stopped()) return {};
    if (produced != member.size)
      return Plainf("unpacks to %llu bytes, not the %llu recorded", static_cast<unsigned long long>(produced),
                    static_cast<unsigned long long>(member.size));
    if (crc != member.crc32) return Plainf("CRC-32 mismatch");
    return {};
  }

  template <class Emit>
  Status Copy(const Member& member, uint64_t start, uint32_t& crc, Emit& emit) {
    for (uint64_t done = 0; done < member.size;) {
      const size_t size = static_cast<size_t>(std::min<uint64_t>(chunk_, member.size - done));
      const size_t capacity = budget_->CapacityFor(size + 1);
      auto buffer = budget_->Buffer(capacity);
      if (auto read = source_.ReadAt(buffer.get(), size, start + done); !read.ok()) return read.error();
      crc = Crc32(crc, {buffer.get(), size});
      done += size;
      if (!emit(std::move(buffer), capacity, size)) break;
    }
    return {};
  }

  // The last chunk has a byte of room beyond what the member may still hold,
  // so data that holds more shows at once.
  template <class Emit>
  Status Inflate(const Member& member, uint64_t start, RawInflater& inflater, uint8_t* input, Emit& emit) {
    inflater.Reset();
    std::span<const uint8_t> pending;
    uint64_t read = 0;
    uint64_t left = member.size;
    for (;;) {
      const size_t wanted = static_cast<size_t>(std::min<uint64_t>(chunk_, left) + 1);
      const size_t capacity = budget_->CapacityFor(wanted);
      auto out = budget_->Buffer(capacity);
      std::span<uint8_t> room(out.get(), wanted);
      RawInflater::Step step = RawInflater::Step::kMore;
      while (step == RawInflater::Step::kMore && !room.empty()) {
        if (pending.empty() && read < member.compressed_size) {
          const size_t size = static_cast<size_t>(std::min<uint64_t>(chunk_, member.compressed_size - read));
          if (auto got = source_.ReadAt(input, size, start + read); !got.ok()) return got.error();
          read += size;
          pending = {input, size};
        }
        // With all input given, the decoder may still hold output of its own.
        const size_t before = room.size();
        const bool last = pending.empty();
        step = inflater.Run(pending, room);
        if (last && step == RawInflater::Step::kMore && room.size() == before)
          return Plainf("the deflate data ends early");
      }
      if (step == RawInflater::Step::kDamaged) return Plainf("damaged deflate data");
      const size_t filled = wanted - room.size();
      if (filled > left)
        return Plainf("unpacks to more than the %llu bytes recorded", static_cast<unsigned long long>(member.size));
      left -= filled;
      if (filled > 0 && !emit(std::move(out), capacity, filled)) return {};
      if (step == RawInflater::Step::kEnd) return {};
    }
  }

  bool Stopped() {
    std::lock_guard lock(budget_->mutex);
    return stop_;
  }

  ZipSource& source_;
  const std::vector<Member>& members_;
  const size_t chunk_;
  std::vector<Slot> slots_;
  std::shared_ptr<Budget> budget_;
  size_t next_ = 0;
  size_t current_ = 0;
  bool stop_ = false;
};

class Content final : public MemberContent {
 public:
  Content(Pipeline& pipeline, size_t index) : pipeline_(pipeline), index_(index) {}
  Result<Chunk> Next() override { return pipeline_.Take(index_); }

 private:
  Pipeline& pipeline_;
  size_t index_;
};

unsigned ThreadsFor(unsigned asked, size_t members) {
  const unsigned wanted = asked != 0 ? asked : std::min(kMaxThreads, std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(wanted, members)));
}

}  // namespace

Status ReadZip(ZipSource& source, MemberVisitor& visitor, const ReadLimits& limits) {
  KELP_TRY_ASSIGN(members, ReadDirectory(source, limits.chunk));
  if (members->empty()) return {};
  Pipeline pipeline(source, *members, limits);
  std::vector<std::thread> workers;
  for (unsigned i = ThreadsFor(limits.threads, members->size()); i > 0; --i)
    workers.emplace_back([&] { pipeline.Work(); });
  Status result;
  for (size_t index = 0; index < members->size() && !visitor.Stopped(); ++index) {
    Content content(pipeline, index);
    result = visitor.Visit(index, (*members)[index], content);
    pipeline.Advance(index);
    if (!result.ok()) break;
  }
  pipeline.Stop();
  for (std::thread& worker : workers) worker.join();
  return result;
}

}  // namespace kelp::zip
