#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/helper/file.hpp"
#include "core/root/leftovers.hpp"
#include "core/root/owned_names.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::download {

// A download that broke off stays in the cache, so that the next run asks
// the server only for the rest, under the names that owned_names gives it.
// A run holds an exclusive lock on the partial file while it writes it.
std::string PartialPath(const std::string& cache_dir, const std::string& filename);
std::string PartialInfoPath(const std::string& cache_dir, const std::string& filename);

// Where the bytes came from and the server's validators for them; a
// validator is empty when the server gave none.
struct PartialInfo {
  std::string url;
  std::string etag;
  std::string last_modified;
};

// What If-Range may carry: a strong ETag, else Last-Modified; empty when
// the bytes cannot be resumed safely.
std::string ResumeValidator(const PartialInfo& info);

// The info file, or nullopt when it is missing or not as we write it (a
// value with a control character among them: it would go into a header).
std::optional<PartialInfo> ReadPartialInfo(const std::string& path);

// Replaces the info file atomically.
errorx::Status WritePartialInfo(const std::string& path, const PartialInfo& info);

// The file the bytes land in: the cache's resumable partial file, held with
// a lock, or a private temporary one while another run holds that.
class PartialFile {
 public:
  static errorx::Result<PartialFile> Open(const std::string& cache_dir, const std::string& filename,
                                          const std::string& url);

  platform::File& file() { return file_; }
  uint64_t size() const { return size_; }
  std::string validator() const { return ResumeValidator(info_); }
  const PartialInfo& info() const { return info_; }

  errorx::Status Append(const char* data, size_t size);
  // Drops the bytes and what was known of them. An empty file is left as it
  // is: ext4 flushes a file truncated to zero when it is closed, which would
  // write the whole archive out at the end of every install.
  errorx::Status Restart();
  // Keeps what a fresh answer says of its body, for a later resume.
  void Remember(const PartialInfo& info);
  // Gives the complete, verified file the archive's name.
  errorx::Result<platform::File> Commit(const std::string& cache_path);
  // After a failure: resumable bytes stay for the next run, others go.
  void KeepOrDiscard();
  void Discard();

 private:
  std::string path_;
  std::string info_path_;
  platform::File file_;
  root::TempHold hold_;
  bool shared_ = false;
  uint64_t size_ = 0;
  PartialInfo info_;
};

}  // namespace kelp::download
