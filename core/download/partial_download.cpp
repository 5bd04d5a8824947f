/*
 * Keeps an interrupted download on disk beside a small text file that records its source, so that
 * a later run can append to it. Open either locks the shared partial file and decides from the
 * info file whether its bytes can be continued, or falls back to a private temporary file. After
 * that the bytes go through Append, Remember stores the validators, and Commit, KeepOrDiscard or
 * Discard settles what stays on disk. Restart clears the validators too, so Remember has to come
 * after it. The flag shared_ tells whether the info file is this run's to change.
 */
#include "core/download/partial_download.hpp"

#include <sstream>

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/redact.hpp"
#include "core/helper/sudo_user.hpp"
#include "core/platform/lock.hpp"
#include "core/platform/paths.hpp"

namespace kelp::download {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

// The order is the file format: reading and writing both pair these by index with url, etag and
// last_modified, and index 0 is the value that gets masked.
constexpr const char* kKeys[] = {"url", "etag", "last-modified"};

bool Printable(const std::string& value) {
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would turn negative and count
  // as control characters.
  for (const char c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

std::string PartialPath(const std::string& cache_dir, const std::string& filename) {
  return helper::JoinPath(cache_dir, filename + root::kPartialSuffix);
}

std::string PartialInfoPath(const std::string& cache_dir, const std::string& filename) {
  return helper::JoinPath(cache_dir, filename + root::kPartialInfoSuffix);
}

std::string ResumeValidator(const PartialInfo& info) {
  // A weak tag, such as W/"a1", is passed over even when there is no Last-Modified; the result is
  // then empty and Open starts from zero.
  if (!info.etag.empty() && info.etag.rfind("W/", 0) != 0) return info.etag;
  return info.last_modified;
}

std::optional<PartialInfo> ReadPartialInfo(const std::string& path) {
  auto file = platform::Open(path, platform::kReadOnly | platform::kNoFollow);
  if (!file.ok()) return std::nullopt;
  auto text = file->ReadAll();
  if (!text.ok()) return std::nullopt;
  PartialInfo info;
  std::string* fields[] = {&info.url, &info.etag, &info.last_modified};
  std::istringstream in(*text);
  std::string line;
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    const std::string prefix = std::string(kKeys[i]) + "=";
    // All three lines must be there in order, but a value may be empty: "etag=" is how a missing
    // validator is stored.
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
    // A line break in a value would also split its line and make the file unreadable to
    // ReadPartialInfo.
    if (!Printable(*fields[i]))
      return errorx::Plainf("%s: a %s with a control character", platform::ShownPath(path).c_str(), kKeys[i]);
    // The URL is kept with its password masked: the file is a record of
    // where the bytes came from, never a copy of the secret.
    text += std::string(kKeys[i]) + "=" + (i == 0 ? helper::RedactURL(*fields[i]) : *fields[i]) + "\n";
  }
  return helper::WriteFileAtomic(path, text, 0600);
}

Result<PartialFile> PartialFile::Open(const std::string& cache_dir, const std::string& filename,
                                      const std::string& url) {
  PartialFile partial;
  partial.path_ = PartialPath(cache_dir, filename);
  partial.info_path_ = PartialInfoPath(cache_dir, filename);
  KELP_TRY(helper::MakeDirs(cache_dir, helper::kDefaultMode));
  KELP_TRY_ASSIGN(file,
                  platform::Open(partial.path_, platform::kReadWrite | platform::kCreate | platform::kNoFollow, 0644));
  // Another run is writing the shared file. Since shared_ stays false on this path, the later
  // steps leave that run's info file alone.
  if (!platform::TryLockExclusive(*file)) {
    file->Close();
    KELP_TRY_ASSIGN(temp, helper::CreateTempFile(cache_dir, filename));
    partial.hold_ = root::TempHold(temp->path());
    partial.path_ = temp->path();
    partial.file_ = std::move(*temp);
    return partial;
  }
  partial.shared_ = true;
  partial.file_ = std::move(*file);
  helper::HandOver(partial.file_);
  const auto info = ReadPartialInfo(partial.info_path_);
  const auto held = platform::Stat(partial.file_);
  // The info file holds the masked URL, so the requested one is masked before the two are
  // compared. Without a validator the held bytes could not be matched to the server's copy, so
  // they are dropped.
  if (held.ok() && info && info->url == helper::RedactURL(url) && !ResumeValidator(*info).empty()) {
    partial.info_ = *info;
    partial.size_ = held->size;
  } else {
    KELP_TRY(partial.Restart());
  }
  // Append writes at the file's position, which must therefore stand at the end of the kept bytes,
  // or at 0 after a restart.
  KELP_TRY(partial.file_.Seek(partial.size_));
  return partial;
}

Status PartialFile::Append(const char* data, size_t size) {
  KELP_TRY(file_.WriteAll(data, size));
  size_ += size;
  return {};
}

Status PartialFile::Restart() {
  // A file whose size cannot be read counts as not empty and is truncated.
  const auto held = platform::Stat(file_);
  const bool empty = held.ok() && held->size == 0;
  if (!empty) KELP_TRY(file_.Truncate(0));
  KELP_TRY(file_.Rewind());
  size_ = 0;
  info_ = {};
  if (shared_) (void)platform::RemoveFile(info_path_);
  return {};
}

void PartialFile::Remember(const PartialInfo& info) {
  info_ = info;
  if (!shared_) return;
  // Clearing info_ here makes validator() empty, so KeepOrDiscard will delete bytes that no later
  // run could resume.
  if (validator().empty() || !WritePartialInfo(info_path_, info_).ok()) {
    info_ = {};
    (void)platform::RemoveFile(info_path_);
    return;
  }
  helper::HandOver(info_path_);
}

Result<platform::File> PartialFile::Commit(const std::string& cache_path) {
  if (!shared_) return helper::CommitTempFile(std::move(file_), cache_path);
  if (Status renamed = platform::Rename(path_, cache_path); !renamed.ok()) {
    Discard();
    return renamed.error();
  }
  (void)platform::RemoveFile(info_path_);
  // The open descriptor moves into a File carrying the new path, so the archive is not opened
  // again by name.
  return platform::File(file_.Release(), cache_path);
}

void PartialFile::KeepOrDiscard() {
  // Bytes are worth keeping only under the shared name, where the next Open looks, and with a
  // validator to resume them by.
  if (shared_ && size_ > 0 && !validator().empty()) return;
  Discard();
}

void PartialFile::Discard() {
  (void)platform::RemoveFile(path_);
  if (shared_) (void)platform::RemoveFile(info_path_);
  file_.Close();
}

}  // namespace kelp::download
