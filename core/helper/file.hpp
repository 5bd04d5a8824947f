#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/platform/file.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::helper {

using platform::File;

// Open modes of the design.
inline constexpr platform::OpenFlags kOpenRead = platform::kReadWrite | platform::kCreate;
inline constexpr platform::OpenFlags kOpenWrite = platform::kReadWrite | platform::kCreate | platform::kTruncate;
inline constexpr platform::Mode kDefaultMode = 0755;

// Opens path with the given flags after creating its missing parent
// directories with bits 0755; `mode` applies when the file is created.
errorx::Result<File> OpenFile(const std::string& path, platform::OpenFlags flags, platform::Mode mode);

// Reads the whole file at path, opened read-only with extra_flags added
// (platform::kNoFollow); nullopt when it does not exist.
errorx::Result<std::optional<std::string>> ReadIfExists(const std::string& path, platform::OpenFlags extra_flags);

// Creates path empty with its missing parents, for a reader that finds it
// missing. A file system that refuses (read-only, no permission) is no
// error: the reader goes on without the file.
errorx::Status CreateEmptyUnlessRefused(const std::string& path, platform::Mode mode, platform::OpenFlags extra_flags);

// Creates a directory and its missing parents; an existing one is no error.
errorx::Status MakeDirs(const std::string& path, platform::Mode mode);

// Replaces path with contents atomically: a unique temporary file in the same
// directory, 0600 until complete and held while written, is flushed and
// renamed over the target, and the directory synced, so a failure leaves
// the old file whole.
errorx::Status WriteFileAtomic(const std::string& path, std::string_view contents, platform::Mode mode);

// What marks a temporary's name: ".<base>.tmp-XXXXXX".
inline constexpr std::string_view kTempMark = ".tmp-";
// ".<base>.tmp-", the start of every temporary kelp makes for base.
std::string TempPrefix(const std::string& base);

// Creates a file with a unique name beginning ".<base>.tmp-" in dir (made
// when missing), for content that gets its final name only once complete.
errorx::Result<File> CreateTempFile(const std::string& dir, const std::string& base);

// Renames a complete temporary file to final_path; the returned File is the
// same open descriptor under its new path. The data is not forced to disk:
// callers keep files whose content they check before use (a digest).
errorx::Result<File> CommitTempFile(File file, const std::string& final_path);

// Creates a directory with a unique name beginning ".<base>.tmp-" in parent,
// with bits 0755, for a tree that gets its final name only once complete.
errorx::Result<std::string> CreateTempDir(const std::string& parent, const std::string& base);

// True when path exists; an error for any failure other than non-existence.
errorx::Result<bool> PathExists(const std::string& path);

// Removes a file or a whole tree below the directory that holds it, never
// following a symbolic link (RemoveBelow); a missing path counts as removed.
errorx::Status RemoveAll(const std::string& path);

}  // namespace kelp::helper
