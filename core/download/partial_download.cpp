#include "core/download/partial_download.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <sstream>

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/sudo_user.hpp"

namespace kelp {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

constexpr const char* kKeys[] = {"url", "etag", "last-modified"};

bool Printable(const std::string& value) {
  for (const char c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

std::string PartialPath(const std::string& cache_dir, const std::string& filename) {
  return JoinPath(cache_dir, filename + kPartialSuffix);
}

std::string PartialInfoPath(const std::string& cache_dir, const std::string& filename) {
  return JoinPath(cache_dir, filename + kPartialInfoSuffix);
}

std::string ResumeValidator(const PartialInfo& info) {
  if (!info.etag.empty() && info.etag.rfind("W/", 0) != 0) return info.etag;
  return info.last_modified;
}

std::optional<PartialInfo> ReadPartialInfo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  File file(fd, path);
  auto text = file.ReadAll();
  if (!text.ok()) return std::nullopt;
  PartialInfo info;
  std::string* fields[] = {&info.url, &info.etag, &info.last_modified};
  std::istringstream in(*text);
  std::string line;
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    const std::string prefix = std::string(kKeys[i]) + "=";
    if (!std::getline(in, line) || line.rfind(prefix, 0) != 0) return std::nullopt;
    *fields[i] = line.substr(prefix.size());
    if (!Printable(*fields[i])) return std::nullopt;
  }
  if (info.url.empty()) return std::nullopt;
  return info;
}

errorx::Status WritePartialInfo(const std::string& path, const PartialInfo& info) {
  const std::string* fields[] = {&info.url, &info.etag, &info.last_modified};
  std::string text;
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    if (!Printable(*fields[i])) return errorx::Plainf("%s: a %s with a control character", path.c_str(), kKeys[i]);
    text += std::string(kKeys[i]) + "=" + *fields[i] + "\n";
  }
  return WriteFileAtomic(path, text, 0644);
}

Result<PartialFile> PartialFile::Open(const std::string& cache_dir, const std::string& filename,
                                      const std::string& url) {
  PartialFile partial;
  partial.path_ = PartialPath(cache_dir, filename);
  partial.info_path_ = PartialInfoPath(cache_dir, filename);
  KELP_TRY(MakeDirs(cache_dir, kDefaultMode));
  const int fd = ::open(partial.path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Plainf("open %s: %s", partial.path_.c_str(), ErrnoText(errno).c_str());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    auto temp = CreateTempFile(cache_dir, filename);
    if (!temp.ok()) return temp.error();
    partial.hold_ = TempHold(temp->path());
    partial.path_ = temp->path();
    partial.file_ = std::move(*temp);
    return partial;
  }
  partial.shared_ = true;
  partial.file_ = File(fd, partial.path_);
  HandOverFd(fd, partial.path_);
  struct stat st {};
  const auto info = ReadPartialInfo(partial.info_path_);
  if (::fstat(fd, &st) == 0 && info && info->url == url && !ResumeValidator(*info).empty()) {
    partial.info_ = *info;
    partial.size_ = static_cast<uint64_t>(st.st_size);
  } else {
    KELP_TRY(partial.Restart());
  }
  if (::lseek(fd, 0, SEEK_END) < 0) return Plainf("seek %s: %s", partial.path_.c_str(), ErrnoText(errno).c_str());
  return partial;
}

Status PartialFile::Append(const char* data, size_t size) {
  KELP_TRY(file_.WriteAll(data, size));
  size_ += size;
  return {};
}

Status PartialFile::Restart() {
  struct stat st {};
  const bool empty = ::fstat(file_.fd(), &st) == 0 && st.st_size == 0;
  if ((!empty && ::ftruncate(file_.fd(), 0) != 0) || ::lseek(file_.fd(), 0, SEEK_SET) < 0)
    return Plainf("truncate %s: %s", path_.c_str(), ErrnoText(errno).c_str());
  size_ = 0;
  info_ = {};
  if (shared_) ::unlink(info_path_.c_str());
  return {};
}

void PartialFile::Remember(const PartialInfo& info) {
  info_ = info;
  if (!shared_) return;
  if (validator().empty() || !WritePartialInfo(info_path_, info_).ok()) {
    info_ = {};
    ::unlink(info_path_.c_str());
    return;
  }
  HandOver(info_path_);
}

Result<File> PartialFile::Commit(const std::string& cache_path) {
  if (!shared_) return CommitTempFile(std::move(file_), cache_path);
  if (::rename(path_.c_str(), cache_path.c_str()) != 0) {
    const int err = errno;
    Discard();
    return Plainf("rename %s to %s: %s", path_.c_str(), cache_path.c_str(), ErrnoText(err).c_str());
  }
  ::unlink(info_path_.c_str());
  const int fd = file_.Release();
  return File(fd, cache_path);
}

void PartialFile::KeepOrDiscard() {
  if (shared_ && size_ > 0 && !validator().empty()) return;
  Discard();
}

void PartialFile::Discard() {
  ::unlink(path_.c_str());
  if (shared_) ::unlink(info_path_.c_str());
  file_.Close();
}

}  // namespace kelp
