#pragma once

#include <optional>
#include <string>

#include "core/layout/owned_names.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp {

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

}  // namespace kelp
