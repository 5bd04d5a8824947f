#include "core/download/digest_follower.hpp"

#include <vector>

namespace kelp::download {
namespace {

constexpr size_t kChunk = 128 << 10;

// Feeds [offset, end) of file into the digest; false on a read error.
bool Feed(net::Sha256& digest, const platform::File& file, uint64_t offset, uint64_t end, std::vector<char>& buffer) {
  while (offset < end) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - offset));
    auto n = file.ReadAt(buffer.data(), want, offset);
    if (!n.ok() || *n == 0) return false;
    digest.Update(buffer.data(), *n);
    offset += *n;
  }
  return true;
}

}  // namespace

DigestFollower::DigestFollower(net::Sha256 digest, const platform::File& file, uint64_t written)
    : sha256_(std::move(digest)), file_(file), written_(written), thread_([this] { Run(); }) {}

DigestFollower::~DigestFollower() {
  if (thread_.joinable()) Finish();
}

// The transfer reports every small piece; the thread is woken only once a
// piece completes what it waits for, not to find that it must wait on.
void DigestFollower::Advance(uint64_t size) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    written_ += size;
    wake = written_ >= wanted_;
  }
  if (wake) advanced_.notify_one();
}

std::string DigestFollower::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  advanced_.notify_one();
  if (thread_.joinable()) thread_.join();
  return failed_ ? std::string() : digest_;
}

void DigestFollower::Run() {
  std::vector<char> buffer(kChunk);
  uint64_t hashed = 0;
  bool ok = true;
  for (;;) {
    uint64_t target = 0;
    bool last = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Reading back in large pieces keeps the two threads from trading
      // every small chunk of the transfer.
      wanted_ = hashed + kChunk;
      advanced_.wait(lock, [&] { return done_ || written_ >= wanted_; });
      wanted_ = UINT64_MAX;
      target = written_;
      last = done_;
    }
    if (ok) ok = Feed(sha256_, file_, hashed, target, buffer);
    hashed = target;
    if (last) break;
  }
  failed_ = !ok;
  digest_ = sha256_.Finish();
}

errorx::Result<std::string> DigestOfFile(const platform::File& file) {
  KELP_TRY_ASSIGN(digest, net::Sha256::Start());
  std::vector<char> buffer(kChunk);
  bool ok = true;
  for (uint64_t offset = 0;;) {
    auto n = file.ReadAt(buffer.data(), buffer.size(), offset);
    ok = n.ok();
    if (!ok || *n == 0) break;
    digest->Update(buffer.data(), *n);
    offset += *n;
  }
  std::string hex = digest->Finish();
  return ok ? hex : std::string();
}

}  // namespace kelp::download
