#pragma once

#include <cstddef>
#include <cstdint>

#include "core/platform/file.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::extract {

// A forward byte source. Read returns 0 at the end.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual errorx::Result<size_t> Read(void* buffer, size_t size) = 0;
};

// A source that can also be read at any offset and knows its length, as a
// zip archive needs (its directory sits at the end).
class SeekableReader : public Reader {
 public:
  virtual errorx::Result<size_t> ReadAt(void* buffer, size_t size, uint64_t offset) = 0;
  virtual errorx::Result<uint64_t> Size() = 0;
};

// An open file, not owned: it stays open and its caller's.
class FileReader final : public SeekableReader {
 public:
  explicit FileReader(platform::File& file) : file_(file) {}
  errorx::Result<size_t> Read(void* buffer, size_t size) override { return file_.Read(buffer, size); }
  errorx::Result<size_t> ReadAt(void* buffer, size_t size, uint64_t offset) override {
    return file_.ReadAt(buffer, size, offset);
  }
  errorx::Result<uint64_t> Size() override;

 private:
  platform::File& file_;
};

}  // namespace kelp::extract
