/*
 * Makes and reads links on Windows. MakeLink picks the way by the plan's kind: a junction starts
 * as an empty directory that is then given reparse data, while a symbolic link takes a single
 * system call. ReadLink opens the entry itself rather than its target and gets the text of either
 * kind from its reparse data. Both directions share ReparseHeader, whose offsets and lengths count
 * bytes, not characters.
 */
#include "core/platform/links.hpp"

#include "core/platform/windows_support.hpp"
// After <windows.h>, whose types it uses.
#include <winioctl.h>

#include <cstring>
#include <memory>
#include <vector>

// A junction is made and read through its reparse data, which no Win32 call
// wraps; the layout is the DDK's REPARSE_DATA_BUFFER.
namespace kelp::platform {

namespace {

// unique_ptr skips the deleter only for null, so an INVALID_HANDLE_VALUE has to be released by
// hand before its owner goes away.
struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

#pragma pack(push, 1)
// These are 16 bytes without padding. The name offsets count from the start of the names, which is
// the end of this header for a junction and 4 bytes later for a symbolic link.
struct ReparseHeader {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
};
#pragma pack(pop)
// A symbolic link's names follow a flags word.
constexpr size_t kSymlinkFlagsSize = sizeof(ULONG);

// The NT form of an absolute path, as a junction must hold it.
std::wstring NtPath(const std::string& target) {
  std::wstring wide = WidePath(target);
  if (wide.rfind(L"\\\\?\\", 0) == 0) wide = L"\\??\\" + wide.substr(4);
  return wide;
}

// What a link holds, as kelp writes paths: "\??\" dropped.
std::string Shown(std::wstring text) {
  if (text.rfind(L"\\??\\", 0) == 0) text = text.substr(4);
  if (text.rfind(L"UNC\\", 0) == 0) text = L"\\\\" + text.substr(4);
  return Narrow(text);
}

// An entry already at path makes the directory call fail, which gives kExists. Each later failure
// removes the new directory again, so that no empty one is left in the link's place.
errorx::Status MakeJunction(const std::string& target, const std::string& path) {
  const std::wstring wide_path = WidePath(path);
  if (!::CreateDirectoryW(wide_path.c_str(), nullptr)) return SystemError("make junction", path, ::GetLastError());
  // A directory opens only with backup semantics. Sharing nothing keeps others from opening it
  // while it is half made.
  OwnedHandle handle(::CreateFileW(wide_path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    // Saved first, because removing the directory may replace the last error.
    const DWORD error = ::GetLastError();
    handle.release();
    ::RemoveDirectoryW(wide_path.c_str());
    return SystemError("make junction", path, error);
  }
  const std::wstring substitute = NtPath(target);
  const std::wstring print = Widen(target);
  const WORD substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const WORD print_bytes = static_cast<WORD>(print.size() * sizeof(wchar_t));
  // Both names end with a NUL that the lengths leave out.
  const size_t names = substitute_bytes + print_bytes + 2 * sizeof(wchar_t);
  std::vector<char> buffer(sizeof(ReparseHeader) + names, '\0');
  auto* header = reinterpret_cast<ReparseHeader*>(buffer.data());
  header->tag = IO_REPARSE_TAG_MOUNT_POINT;
  // The length leaves out the first 8 bytes: tag, data_length and reserved. With a substitute name
  // of 16 bytes and a print name of 8, the names take 28 with their NULs, the buffer 44, and
  // data_length is 36; the print name starts at 18.
  header->data_length = static_cast<WORD>(buffer.size() - 8);
  header->substitute_offset = 0;
  header->substitute_length = substitute_bytes;
  header->print_offset = static_cast<WORD>(substitute_bytes + sizeof(wchar_t));
  header->print_length = print_bytes;
  char* path_buffer = buffer.data() + sizeof(ReparseHeader);
  std::memcpy(path_buffer, substitute.data(), substitute_bytes);
  std::memcpy(path_buffer + header->print_offset, print.data(), print_bytes);
  DWORD returned = 0;
  if (!::DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                         nullptr, 0, &returned, nullptr)) {
    const DWORD error = ::GetLastError();
    // The handle shares nothing, so the directory cannot be removed until it is closed.
    handle.reset();
    ::RemoveDirectoryW(wide_path.c_str());
    return SystemError("make junction", path, error);
  }
  return {};
}

errorx::Status MakeSymlink(const std::string& target, const std::string& path) {
  const std::wstring wide_target = Widen(target);
  // The store's trees are directories; the flag makes a directory link.
  const DWORD flags = SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  const std::wstring wide_path = WidePath(path);
  if (!::CreateSymbolicLinkW(wide_path.c_str(), wide_target.c_str(), flags))
    return SystemError("symlink", path, ::GetLastError());
  // The attributes are those of the link itself, so a link whose target does not exist still
  // passes. ERROR_NOT_SUPPORTED ends up as kFailed.
  if (::GetFileAttributesW(wide_path.c_str()) == INVALID_FILE_ATTRIBUTES)
    return SystemError("symlink", path, ERROR_NOT_SUPPORTED);
  return {};
}

}  // namespace

// A junction that fails is not tried again as a symbolic link here; the caller sees the error.
errorx::Status MakeLink(const LinkPlan& plan, const std::string& path) {
  return plan.kind == LinkKind::kJunction ? MakeJunction(plan.target, path) : MakeSymlink(plan.target, path);
}

errorx::Result<std::string> ReadLink(const std::string& path) {
  // Opening the reparse point itself lets a link be read even when its target is gone.
  OwnedHandle handle(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    handle.release();
    return SystemError("stat", path, ::GetLastError());
  }
  // No reparse data is larger than this, so one call is enough.
  std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD returned = 0;
  // An ordinary file or directory has no reparse data and fails here. The size check comes before
  // the header's fields are read.
  if (!::DeviceIoControl(handle.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &returned, nullptr) ||
      returned < sizeof(ReparseHeader))
    return errorx::Error(ShownPath(path) + " is not a symbolic link", errorx::Code::kExists);
  const auto* header = reinterpret_cast<const ReparseHeader*>(buffer.data());
  const char* names = buffer.data() + sizeof(ReparseHeader);
  if (header->tag == IO_REPARSE_TAG_SYMLINK) {
    names += kSymlinkFlagsSize;
  } else if (header->tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return errorx::Error(ShownPath(path) + " is not a symbolic link", errorx::Code::kExists);
  }
  // The print name is the text the link was made with; the substitute name
  // the system's form of it, for links made by others without a print name.
  const size_t names_offset = static_cast<size_t>(names - buffer.data());
  const bool has_print = header->print_length > 0;
  const WORD offset = has_print ? header->print_offset : header->substitute_offset;
  const WORD length = has_print ? header->print_length : header->substitute_length;
  // Checked against the bytes returned, not the buffer's size, since the rest of the buffer holds
  // nothing from the link.
  if (names_offset + offset + length > returned)
    return errorx::Error("read link " + ShownPath(path) + ": malformed reparse data");
  // The length is in bytes: 8 bytes are 4 characters.
  const std::wstring target(reinterpret_cast<const wchar_t*>(names + offset), length / sizeof(wchar_t));
  return has_print ? Narrow(target) : Shown(target);
}

}  // namespace kelp::platform
