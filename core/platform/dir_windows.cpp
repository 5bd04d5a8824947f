#include "core/platform/dir.hpp"

#include <winternl.h>

#include <vector>

#include "core/platform/windows_support.hpp"

// Entries are opened relative to the open directory handle, with NtCreateFile
// and its RootDirectory, so a name never passes through a path that another
// program could redirect, and FILE_OPEN_REPARSE_POINT keeps every open on the
// entry itself: a junction or symbolic link is seen, never followed.
namespace kelp::platform {

using errorx::Result;
using errorx::Status;

namespace {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// From the DDK: the disposition and option values of NtCreateFile.
constexpr ULONG kFileOpen = 1;
constexpr ULONG kFileCreate = 2;
constexpr ULONG kFileOpenIf = 3;
constexpr ULONG kFileOverwriteIf = 5;
constexpr ULONG kDirectoryFile = 0x1;
constexpr ULONG kNonDirectoryFile = 0x40;
constexpr ULONG kSynchronousIoNonAlert = 0x20;
constexpr ULONG kOpenReparsePoint = 0x200000;
constexpr ULONG kOpenForBackupIntent = 0x4000;
// Windows 10 1809's removal by handle, which mingw's headers for older
// targets leave out.
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

struct Opened {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = 0;
};

Opened OpenRelative(HANDLE root, const std::string& name, ACCESS_MASK access, ULONG disposition, ULONG options) {
  std::wstring wide = Widen(name);
  UNICODE_STRING unicode;
  unicode.Buffer = wide.data();
  unicode.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  unicode.MaximumLength = unicode.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &unicode, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io = {};
  Opened opened;
  // A name must be one element: NtCreateFile would take "a\b" as a path.
  if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") {
    opened.error = ERROR_INVALID_NAME;
    return opened;
  }
  const NTSTATUS status = ::NtCreateFile(
      &opened.handle, access | SYNCHRONIZE, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll, disposition,
      options | kSynchronousIoNonAlert | kOpenReparsePoint | kOpenForBackupIntent, nullptr, 0);
  if (status < 0) {
    opened.handle = INVALID_HANDLE_VALUE;
    opened.error = ::RtlNtStatusToDosError(status);
  }
  return opened;
}

bool IsLink(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  return ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkTag(tag.ReparseTag);
}

std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_NT);
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    path.resize(length);
  }
}

// Whether the directory opened as name inside parent is that entry and not
// another place: Wine shows a Unix symbolic link as the directory it names,
// with no reparse point to tell, and only its final path gives it away.
// Where the system cannot say, the reparse point check stands alone.
bool IsElsewhere(HANDLE parent, const std::string& name, HANDLE child) {
  const std::wstring base = FinalPath(parent);
  const std::wstring got = FinalPath(child);
  if (base.empty() || got.empty()) return false;
  const std::wstring expected = base + L"\\" + Widen(name);
  return ::CompareStringOrdinal(expected.c_str(), static_cast<int>(expected.size()), got.c_str(),
                                static_cast<int>(got.size()), TRUE) != CSTR_EQUAL;
}

ACCESS_MASK FileAccess(OpenFlags flags) {
  if ((flags & kAppend) != 0) return FILE_GENERIC_READ | FILE_APPEND_DATA;
  if ((flags & kWriteOnly) != 0) return FILE_GENERIC_WRITE;
  return (flags & kReadWrite) != 0 ? FILE_GENERIC_READ | FILE_GENERIC_WRITE : FILE_GENERIC_READ;
}

ULONG FileDisposition(OpenFlags flags) {
  const bool create = (flags & kCreate) != 0;
  if (create && (flags & kExclusive) != 0) return kFileCreate;
  if (create) return (flags & kTruncate) != 0 ? kFileOverwriteIf : kFileOpenIf;
  return kFileOpen;
}

// Removes the entry behind handle, which was opened with DELETE access:
// POSIX semantics where the system has them (the name goes at once, even
// while another program holds the file open), the classic flag otherwise.
bool DeleteOpened(HANDLE handle) {
  DWORD flags = kDispositionDelete | kDispositionPosixSemantics | kDispositionIgnoreReadOnly;
  if (::SetFileInformationByHandle(handle, kDispositionInfoEx, &flags, sizeof flags)) return true;
  FILE_BASIC_INFO basic = {};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO classic = {TRUE};
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic) != 0;
}

}  // namespace

Dir::Dir(Dir&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) { other.handle_ = kNoHandle; }

Dir& Dir::operator=(Dir&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::CloseHandle(HandleOf(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = kNoHandle;
  }
  return *this;
}

Dir::~Dir() {
  if (handle_ != kNoHandle) ::CloseHandle(HandleOf(handle_));
}

std::string Dir::Shown(const std::string& name) const {
  return path_.empty() || path_.back() == '/' || path_.back() == '\\' ? path_ + name : path_ + "/" + name;
}

Result<Dir> Dir::Open(const std::string& path) {
  HANDLE handle = ::CreateFileW(WidePath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return SystemError("open", path, ::GetLastError());
  FILE_BASIC_INFO basic = {};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(handle);
    return SystemError("open", path, ERROR_DIRECTORY);
  }
  return Dir(NativeOf(handle), path);
}

Result<Dir> Dir::OpenDir(const std::string& name) const {
  Opened opened =
      OpenRelative(HandleOf(handle_), name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kFileOpen, kDirectoryFile);
  if (opened.handle == INVALID_HANDLE_VALUE) return SystemError("open", Shown(name), opened.error);
  if (IsLink(opened.handle) || IsElsewhere(HandleOf(handle_), name, opened.handle)) {
    ::CloseHandle(opened.handle);
    return errorx::Error("open " + ShownPath(Shown(name)) + ": is a symbolic link", errorx::Code::kNotDirectory);
  }
  return Dir(NativeOf(opened.handle), Shown(name));
}

Status Dir::MakeDir(const std::string& name, Mode) const {
  Opened opened = OpenRelative(HandleOf(handle_), name, FILE_LIST_DIRECTORY, kFileCreate, kDirectoryFile);
  if (opened.handle == INVALID_HANDLE_VALUE) return SystemError("mkdir", Shown(name), opened.error);
  ::CloseHandle(opened.handle);
  return {};
}

Result<Dir> Dir::MakeDirAndOpen(const std::string& name, Mode) const {
  Opened opened =
      OpenRelative(HandleOf(handle_), name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kFileCreate, kDirectoryFile);
  if (opened.handle == INVALID_HANDLE_VALUE) return SystemError("mkdir", Shown(name), opened.error);
  return Dir(NativeOf(opened.handle), Shown(name));
}

Status Dir::OpenFile(const std::string& name, OpenFlags flags, Mode, File& file) const {
  const ULONG disposition = FileDisposition(flags);
  Opened opened = OpenRelative(HandleOf(handle_), name, FileAccess(flags) | DELETE, disposition, kNonDirectoryFile);
  file.Close();
  if (opened.handle == INVALID_HANDLE_VALUE) return SystemError("open", file.path_, opened.error);
  file.handle_ = NativeOf(opened.handle);
  // A file this call made is no link; each query costs a file system
  // round trip (several system calls under Wine).
  if (disposition != kFileCreate && IsLink(opened.handle)) {
    file.Close();
    return errorx::Error("open " + ShownPath(file.path_) + ": is a symbolic link", errorx::Code::kNotDirectory);
  }
  if ((flags & kTruncate) != 0 && (flags & kCreate) == 0) {
    if (Status cut = file.Truncate(0); !cut.ok()) {
      file.Close();
      return cut;
    }
  }
  return {};
}

Result<FileInfo> Dir::StatEntry(const std::string& name) const {
  Opened opened = OpenRelative(HandleOf(handle_), name, FILE_READ_ATTRIBUTES, kFileOpen, 0);
  if (opened.handle == INVALID_HANDLE_VALUE) return SystemError("stat", Shown(name), opened.error);
  auto info = InfoOf(opened.handle, Shown(name));
  if (info.ok() && info->type == FileType::kDirectory && IsElsewhere(HandleOf(handle_), name, opened.handle))
    info->type = FileType::kLink;
  ::CloseHandle(opened.handle);
  return info;
}

// A folder where a volume is mounted is a reparse point, which StatEntry
// reports as a link: a walk never enters it.
Result<bool> Dir::IsMountPoint(const std::string&) const { return false; }

Status Dir::RemoveFile(const std::string& name) const {
  Opened opened =
      OpenRelative(HandleOf(handle_), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kFileOpen, 0);
  if (opened.handle == INVALID_HANDLE_VALUE) return SystemError("remove", Shown(name), opened.error);
  // A directory that is no link is for RemoveDir, as unlinkat would say.
  FILE_BASIC_INFO basic = {};
  if (::GetFileInformationByHandleEx(opened.handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !IsLink(opened.handle)) {
    // Removing a Unix link through Wine would remove what it names.
    const bool elsewhere = IsElsewhere(HandleOf(handle_), name, opened.handle);
    ::CloseHandle(opened.handle);
    if (elsewhere)
      return errorx::Error(
          "remove " + ShownPath(Shown(name)) + ": a link that cannot be removed from here, left as it is",
          errorx::Code::kRefused);
    return SystemError("remove", Shown(name), ERROR_ACCESS_DENIED);
  }
  const bool removed = DeleteOpened(opened.handle);
  const DWORD error = ::GetLastError();
  ::CloseHandle(opened.handle);
  if (!removed) return SystemError("remove", Shown(name), error);
  return {};
}

Status Dir::RemoveDir(const std::string& name) const {
  Opened opened = OpenRelative(HandleOf(handle_), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                               kFileOpen, kDirectoryFile);
  if (opened.handle == INVALID_HANDLE_VALUE) return SystemError("remove", Shown(name), opened.error);
  const bool removed = DeleteOpened(opened.handle);
  const DWORD error = ::GetLastError();
  ::CloseHandle(opened.handle);
  if (!removed) return SystemError("remove", Shown(name), error);
  return {};
}

Result<std::vector<std::string>> Dir::List() const {
  std::vector<std::string> names;
  std::vector<char> buffer(64 * 1024);
  // The restart class rewinds the handle's listing: each call lists it all.
  FILE_INFO_BY_HANDLE_CLASS what = FileFullDirectoryRestartInfo;
  for (;;) {
    if (!::GetFileInformationByHandleEx(HandleOf(handle_), what, buffer.data(), static_cast<DWORD>(buffer.size()))) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_NO_MORE_FILES) return names;
      return SystemError("read directory", path_, error);
    }
    what = FileFullDirectoryInfo;
    for (size_t offset = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + offset);
      const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(Narrow(name));
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
  }
}

Status Dir::SetMode(Mode) const { return {}; }

Status Dir::ChangeOwner(const std::string&, uint32_t, uint32_t) const { return {}; }

}  // namespace kelp::platform
