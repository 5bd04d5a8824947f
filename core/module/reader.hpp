#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "pkg/errorx/result.hpp"

namespace kelp::extract {

// A forward byte source. Read returns 0 at the end.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual errorx::Result<size_t> Read(void* buffer, size_t size) = 0;
};

// A source that can also be read at any offset and whose position can be set,
// as a zip archive needs (its directory sits at the end).
class SeekableReader : public Reader {
 public:
  virtual errorx::Result<size_t> ReadAt(void* buffer, size_t size, off_t offset) = 0;
  // lseek semantics: whence is SEEK_SET, SEEK_CUR or SEEK_END.
  virtual errorx::Result<off_t> Seek(off_t offset, int whence) = 0;
};

// An open file descriptor, not owned; `name` names it in errors.
class FdReader final : public SeekableReader {
 public:
  FdReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  errorx::Result<size_t> Read(void* buffer, size_t size) override;
  errorx::Result<size_t> ReadAt(void* buffer, size_t size, off_t offset) override;
  errorx::Result<off_t> Seek(off_t offset, int whence) override;

 private:
  int fd_;
  std::string name_;
};

}  // namespace kelp::extract
