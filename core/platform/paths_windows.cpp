#include "core/platform/paths.hpp"

#include <cwctype>
#include <memory>

#include "core/platform/windows_support.hpp"

namespace kelp::platform {

using errorx::Result;
using errorx::Status;

namespace {

// 100-nanosecond ticks between 1601 and 1970.
constexpr int64_t kEpochTicks = 116444736000000000LL;

int64_t UnixSeconds(const LARGE_INTEGER& time) { return (time.QuadPart - kEpochTicks) / 10000000; }

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// Opens path for its attributes only; follow: what a link points at.
Result<OwnedHandle> OpenAttributes(const std::string& path, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle =
      ::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SystemError("stat", path, ::GetLastError());
  return OwnedHandle(handle);
}

// The extensions cmd.exe and Go's lookup run without being told.
bool HasRunnableExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return false;
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".exe" || ext == ".cmd" || ext == ".bat" || ext == ".com";
}

}  // namespace

// A reparse point that stands for another name (the name-surrogate bit) is a
// link, never walked through: symbolic links, junctions and volume mount
// points, and WSL's links too. Others, such as OneDrive's placeholders, hold
// the file's own data.
bool IsLinkTag(DWORD tag) { return IsReparseTagNameSurrogate(tag); }

Result<FileInfo> InfoOf(HANDLE handle, const std::string& path) {
  FILE_BASIC_INFO basic = {};
  FILE_STANDARD_INFO standard = {};
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
    return SystemError("stat", path, ::GetLastError());
  const bool has_tag = ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) != 0;
  FileInfo info;
  const DWORD attributes = basic.FileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && has_tag && IsLinkTag(tag.ReparseTag)) {
    info.type = FileType::kLink;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.type = FileType::kDirectory;
  } else {
    info.type = FileType::kFile;
  }
  info.size = info.type == FileType::kFile ? static_cast<uint64_t>(standard.EndOfFile.QuadPart) : 0;
  // Bits as a POSIX system would show them, so that shared rules read alike.
  const Mode writable = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0 : 0200;
  info.mode = (info.type == FileType::kDirectory ? 0555 : 0444) | writable;
  info.modified = UnixSeconds(basic.LastWriteTime);
  return info;
}

Result<FileInfo> Stat(const std::string& path) {
  KELP_TRY_ASSIGN(handle, OpenAttributes(path, true));
  return InfoOf(handle->get(), path);
}

Result<FileInfo> LinkStat(const std::string& path) {
  KELP_TRY_ASSIGN(handle, OpenAttributes(path, false));
  return InfoOf(handle->get(), path);
}

Result<FileInfo> Stat(const File& file) { return InfoOf(HandleOf(file.handle()), file.path()); }

Status MakeDir(const std::string& path, Mode) {
  if (!::CreateDirectoryW(WidePath(path).c_str(), nullptr)) return SystemError("mkdir", path, ::GetLastError());
  return {};
}

namespace {

bool IsDirectoryEntry(const std::wstring& path, bool* is_link) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  *is_link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// MoveFileExW replaces a file atomically, but no directory, and a junction
// is a directory to it. A directory link or an empty directory at `to` is
// removed first: that step is not atomic, so a run killed between the two
// leaves `to` missing and the new link under its temporary name.
// WRITE_THROUGH returns once the rename is on disk, which also stands in for
// syncing the directory.
Status Rename(const std::string& from, const std::string& to) {
  const std::wstring wide_from = WidePath(from);
  const std::wstring wide_to = WidePath(to);
  bool to_is_link = false;
  if (IsDirectoryEntry(wide_to, &to_is_link)) {
    if (!::RemoveDirectoryW(wide_to.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
      return SystemError("rename", from + " to " + to, ::GetLastError());
  }
  const DWORD error = RetryShared([&] {
    return ::MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  });
  if (error != 0) return SystemError("rename", from + " to " + to, error);
  return {};
}

// A read-only file (Go's module cache makes them) is made writable first,
// as removal on POSIX needs only the directory's permission. A directory
// link is removed as the directory entry it is, never what it points at.
Status RemoveFile(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (!::RemoveDirectoryW(wide.c_str())) return SystemError("remove", path, ::GetLastError());
    return {};
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    ::SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  const DWORD error = RetryShared([&] { return ::DeleteFileW(wide.c_str()); });
  if (error != 0) return SystemError("remove", path, error);
  return {};
}

Status RemoveDir(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const DWORD error = RetryShared([&] { return ::RemoveDirectoryW(wide.c_str()); });
  if (error != 0) return SystemError("remove", path, error);
  return {};
}

// NTFS journals its directories and the renames above write through, so
// there is nothing to flush; the directory is still checked to exist.
Status SyncDir(const std::string& dir) {
  KELP_TRY_ASSIGN(info, Stat(dir));
  return {};
}

Result<std::vector<std::string>> ListDir(const std::string& dir) {
  WIN32_FIND_DATAW found;
  const std::wstring pattern = WidePath(dir) + L"\\*";
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return std::vector<std::string>();
    return SystemError("open", dir, error == ERROR_DIRECTORY ? ERROR_DIRECTORY : error);
  }
  std::vector<std::string> names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (::FindNextFileW(search, &found));
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return SystemError("read directory", dir, error);
  return names;
}

Status SetMode(const std::string&, Mode) { return {}; }

Result<std::string> CurrentDir() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring buffer(size, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(size, buffer.data());
  if (length == 0 || length >= size) return errorx::Error("getcwd: " + SystemMessage(::GetLastError()));
  buffer.resize(length);
  std::string path = Narrow(buffer);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

bool IsExecutable(const std::string& path) {
  auto info = Stat(path);
  return info.ok() && info->type == FileType::kFile && HasRunnableExtension(path);
}

}  // namespace kelp::platform
