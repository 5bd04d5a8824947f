#include "core/helper/file.hpp"

#include "core/helper/path.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/helper/sudo_user.hpp"
#include "core/platform/lock.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/temp.hpp"

namespace kelp::helper {

std::string TempPrefix(const std::string& base) { return "." + base + std::string(kTempMark); }

using errorx::Code;
using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

// Makes path and its missing parents, handing each one made to the sudo
// user; a failure names the path it met.
Status MakeDirsAt(const std::string& path, platform::Mode mode) {
  if (path.empty() || path == "." || path == "/") return {};
  auto info = platform::Stat(path);
  if (info.ok()) {
    if (info->type == platform::FileType::kDirectory) return {};
    return Plainf("mkdir %s: not a directory", platform::ShownPath(path).c_str()).SetCode(Code::kNotDirectory);
  }
  KELP_TRY(MakeDirsAt(DirName(path), mode));
  const Status made = platform::MakeDir(path, mode);
  if (!made.ok() && !made.error().Is(Code::kExists)) return made;
  if (made.ok()) HandOver(path);
  return {};
}

}  // namespace

Status MakeDirs(const std::string& path, platform::Mode mode) { return MakeDirsAt(path, mode); }

Result<File> OpenFile(const std::string& path, platform::OpenFlags flags, platform::Mode mode) {
  const std::string dir = DirName(path);
  if (dir != "." && dir != "/" && dir != "\\") KELP_TRY(MakeDirs(dir, kDefaultMode));
  auto file = platform::Open(path, flags, mode);
  if (file.ok() && (flags & platform::kCreate) != 0) HandOver(*file);
  return file;
}

Result<std::optional<std::string>> ReadIfExists(const std::string& path, platform::OpenFlags extra_flags) {
  auto file = platform::Open(path, platform::kReadOnly | extra_flags);
  if (!file.ok() && file.error().Is(Code::kNotFound)) return std::optional<std::string>();
  // Said plainly: the system's own words ("Not a directory") seem to speak
  // of the file itself. A link at path fails with the same code and keeps
  // the system's words.
  if (!file.ok() && file.error().Is(Code::kNotDirectory) && !platform::LinkStat(path).ok())
    return Plainf("open %s: a parent is not a directory", platform::ShownPath(path).c_str())
        .SetCode(Code::kNotDirectory);
  if (!file.ok()) return file.error();
  KELP_TRY_ASSIGN(text, file->ReadAll());
  return std::optional<std::string>(std::move(*text));
}

Status CreateEmptyUnlessRefused(const std::string& path, platform::Mode mode, platform::OpenFlags extra_flags) {
  Status made = MakeDirsAt(DirName(path), kDefaultMode);
  if (made.ok()) {
    auto file = platform::Open(path, platform::kReadOnly | platform::kCreate | extra_flags, mode);
    if (file.ok()) HandOver(*file);
    made = file.status();
  }
  // A file system that refuses writes, where a reader goes on without the file.
  return made.ok() || made.error().Is(Code::kRefused) ? Status() : made;
}

Status WriteFileAtomic(const std::string& path, std::string_view contents, platform::Mode mode) {
  const std::string dir = DirName(path);
  KELP_TRY(MakeDirs(dir, kDefaultMode));
  KELP_TRY_ASSIGN(temp, platform::MakeTempFile(dir, TempPrefix(BaseName(path))));
  // Held while this run works on it, so that sweeps tell it from a leftover.
  (void)platform::TryLockExclusive(*temp);
  HandOver(*temp);
  const std::string temp_path = temp->path();
  // Errors name the file being replaced, not its temporary stand-in.
  File file(temp->Release(), path);
  Status step = file.WriteAll(contents.data(), contents.size());
  if (step.ok()) step = file.SetMode(mode);
  if (step.ok()) step = file.Sync();
  if (step.ok()) step = file.CloseChecked();
  if (step.ok()) step = platform::Rename(temp_path, path);
  if (!step.ok()) {
    file.Close();
    (void)platform::RemoveFile(temp_path);
    return step;
  }
  return platform::SyncDir(dir);
}

Result<File> CreateTempFile(const std::string& dir, const std::string& base) {
  KELP_TRY(MakeDirs(dir, kDefaultMode));
  auto file = platform::MakeTempFile(dir, TempPrefix(base));
  if (!file.ok()) return file;
  // Data, never a program: readable by all as the cache is.
  (void)file->SetMode(platform::kFileMode);
  HandOver(*file);
  return file;
}

Result<File> CommitTempFile(File file, const std::string& final_path) {
  if (Status renamed = platform::Rename(file.path(), final_path); !renamed.ok()) {
    (void)platform::RemoveFile(file.path());
    return renamed.error();
  }
  return File(file.Release(), final_path);
}

Result<std::string> CreateTempDir(const std::string& parent, const std::string& base) {
  KELP_TRY(MakeDirs(parent, kDefaultMode));
  auto temp = platform::MakeTempDir(parent, TempPrefix(base));
  if (!temp.ok()) return temp;
  HandOver(*temp);
  // A temporary directory is its owner's only; the directory it becomes
  // gets the tool's bits.
  if (Status opened = platform::SetMode(*temp, kDefaultMode); !opened.ok()) {
    (void)platform::RemoveDir(*temp);
    return opened.error();
  }
  return temp;
}

Result<bool> PathExists(const std::string& path) {
  auto info = platform::LinkStat(path);
  if (info.ok()) return true;
  if (info.error().Is(Code::kNotFound) || info.error().Is(Code::kNotDirectory)) return false;
  return info.error();
}

Status RemoveAll(const std::string& path) {
  if (path.empty()) return {};
  const std::string clean = CleanPath(path);
  if (clean == "/" || clean == "." || BaseName(clean) == "..")
    return Plainf("remove %s: refused", platform::ShownPath(path).c_str());
  return RemoveBelow(DirName(clean), BaseName(clean));
}

}  // namespace kelp::helper
