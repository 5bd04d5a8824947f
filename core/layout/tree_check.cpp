/*
 * Decides whether a directory holds a Go tree and words the refusal when it does not. One probe
 * for the required files backs both the yes-or-no answer and the messages, so the two cannot
 * disagree. The check of a recorded tree looks at the record first and at the disk only after
 * that.
 */
#include "core/layout/tree_check.hpp"

#include "core/helper/path.hpp"
#include "core/platform.hpp"
#include "core/platform/paths.hpp"

namespace kelp::layout {

using errorx::Status;

namespace {

bool IsRegularFile(const std::string& path) {
  // The entry itself is examined, so a symbolic link counts as missing even when its target is a
  // regular file, and so does a path whose stat fails.
  auto info = platform::LinkStat(path);
  return info.ok() && info->type == platform::FileType::kFile;
}

}  // namespace

std::string MissingFromTree(const std::string& dir) {
  const char* go = platform::kIsWindows ? "go.exe" : "go";
  if (!IsRegularFile(helper::JoinPath(dir, "go", "VERSION"))) return "go/VERSION";
  if (!IsRegularFile(helper::JoinPath(helper::JoinPath(dir, "go", "bin"), go))) return std::string("go/bin/") + go;
  return "";
}

bool IsCompleteTree(const std::string& dir) { return MissingFromTree(dir).empty(); }

Status CheckUnpackedTree(const std::string& dir, const std::string& release) {
  const std::string missing = MissingFromTree(dir);
  if (missing.empty()) return {};
  return errorx::Plainf("the archive of %s holds no %s: no Go tree, not installed", release.c_str(), missing.c_str());
}

Status CheckInStore(const version::Version& record) {
  if (record.InStore) return {};
  return errorx::Warnf(
      "store.toml records %s at %s, outside the store: not used; reinstall it with \"kelp install %s\"",
      record.Version.c_str(), platform::ShownPath(record.Path).c_str(), record.Version.c_str());
}

Status CheckRecordedTree(const version::Version& record) {
  KELP_TRY(CheckInStore(record));
  // A record with an empty path is reported as missing without probing the disk.
  if (!record.Path.empty() && IsCompleteTree(record.Path)) return {};
  return errorx::Plainf(
      "%s is recorded but its tree %s is missing or incomplete: reinstall it with \"kelp install %s\"",
      record.Version.c_str(), platform::ShownPath(record.Path).c_str(), record.Version.c_str());
}

}  // namespace kelp::layout
