#pragma once

// What the windows halves of the platform layer share; included by them only.
#include <windows.h>

#include <string>

#include "core/platform/file.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/wide_windows.hpp"
#include "pkg/errorx/error.hpp"

namespace kelp::platform {

inline HANDLE HandleOf(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline NativeHandle NativeOf(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

// The code of a Win32 error a caller may act on.
errorx::Code CodeOf(DWORD error);

// "<what> <path>: <reason>" for a Win32 error code.
errorx::Error SystemError(const char* what, const std::string& path, DWORD error);

// What the open handle names; a junction or a symbolic link is kLink.
errorx::Result<FileInfo> InfoOf(HANDLE handle, const std::string& path);

// True for the reparse points that redirect a path: symbolic links and
// junctions (mount points). Others (deduplicated or cloud files) are data.
bool IsLinkTag(DWORD tag);

// Runs a call that Windows may refuse for a moment because another program
// (a virus scanner, the search indexer) holds the file open: retried a few
// times with growing pauses, about a second in all. Returns the last error,
// or 0.
template <typename Call>
DWORD RetryShared(Call call) {
  DWORD error = 0;
  for (int attempt = 0, pause = 5; attempt < 8; ++attempt, pause *= 2) {
    if (call()) return 0;
    error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION) break;
    ::Sleep(static_cast<DWORD>(pause));
  }
  return error;
}

}  // namespace kelp::platform
