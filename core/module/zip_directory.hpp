#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pkg/errorx/result.hpp"

namespace kelp::zip {

// Random access to a zip archive's bytes. ReadAt is called from several
// threads at once.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly `size` bytes at `offset`; an early end is an error.
  virtual errorx::Status ReadAt(void* buffer, size_t size, uint64_t offset) = 0;
};

// Reads exactly `size` bytes at `offset` through read_some(buffer, size,
// offset), a file's ReadAt that may read fewer: the body of most ReadAt
// overrides. False when the file ends first; the caller names it.
template <typename ReadSome>
errorx::Result<bool> ReadAllAt(ReadSome&& read_some, void* buffer, size_t size, uint64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    KELP_TRY_ASSIGN(n, read_some(bytes, size, offset));
    if (*n == 0) return false;
    bytes += *n;
    size -= *n;
    offset += *n;
  }
  return true;
}

enum class MemberKind { kFile, kDir, kSymlink };

// One entry of the central directory, checked to lie inside the archive.
struct Member {
  std::string name;
  MemberKind kind = MemberKind::kFile;
  uint32_t mode = 0;  // permission bits
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint64_t header_offset = 0;
};

// Reads the central directory (zip64 included) in archive order. Errors:
// "zip: ..." for an archive without an end record, a directory that does
// not fit the archive, does not end at its end record or disagrees with it,
// several disks, an encrypted entry or a method other than stored and
// deflated. The directory is read `window` bytes at a time.
errorx::Result<std::vector<Member>> ReadDirectory(ZipSource& source, size_t window = 256u << 10);

}  // namespace kelp::zip
