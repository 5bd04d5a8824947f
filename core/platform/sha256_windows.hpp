#pragma once

// SHA-256 from the system's CNG provider, for kelp.exe: no crypto library
// ships with it, and the provider is the one Windows validates and patches.
#include <cstddef>
#include <memory>

namespace kelp::platform {

class Sha256 {
 public:
  // Null when the provider cannot make a hash.
  static std::unique_ptr<Sha256> New();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t size);
  // The 32 bytes of the digest; false when the provider failed. Once only.
  bool Finish(unsigned char sum[32]);

 private:
  Sha256() = default;

  void* hash_ = nullptr;
  // The hash object's memory is ours: CNG takes a caller's buffer on every
  // version of Windows (and on Wine), while its own allocation needs Windows 8.
  std::unique_ptr<unsigned char[]> object_;
};

}  // namespace kelp::platform
