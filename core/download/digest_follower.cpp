#include "core/download/digest_follower.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kelp {
namespace {

constexpr size_t kChunk = 128 << 10;

// Feeds [offset, end) of fd into the digest; false on a read error.
bool Feed(const kelp_net_api& api, void* digest, int fd, uint64_t offset, uint64_t end, std::vector<char>& buffer) {
  while (offset < end) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - offset));
    const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    api.sha256_update(digest, buffer.data(), static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

DigestFollower::DigestFollower(const kelp_net_api& api, int fd, uint64_t written)
    : api_(api), fd_(fd), written_(written), thread_([this] { Run(); }) {}

DigestFollower::~DigestFollower() {
  if (thread_.joinable()) Finish();
}

void DigestFollower::Advance(uint64_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    written_ += size;
  }
  advanced_.notify_one();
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
  void* digest = api_.sha256_new();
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
      advanced_.wait(lock, [&] { return done_ || written_ >= hashed + kChunk; });
      target = written_;
      last = done_;
    }
    if (ok) ok = Feed(api_, digest, fd_, hashed, target, buffer);
    hashed = target;
    if (last) break;
  }
  char hex[65];
  api_.sha256_finish(digest, hex);
  failed_ = !ok;
  digest_ = hex;
}

std::string DigestOfFd(const kelp_net_api& api, int fd) {
  void* digest = api.sha256_new();
  std::vector<char> buffer(kChunk);
  bool ok = true;
  for (uint64_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    api.sha256_update(digest, buffer.data(), static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  char hex[65];
  api.sha256_finish(digest, hex);
  return ok ? std::string(hex) : std::string();
}

}  // namespace kelp
