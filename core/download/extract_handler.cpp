/*
 * Writes the entries of an archive below one root directory. Handle maps each name to a path under
 * the root, then makes a directory or passes the file's blocks to the shared FileWriters. Finish
 * must follow the last entry, as it returns the failure the writers met, if any.
 */
#include "core/download/extract_handler.hpp"

#include "core/helper/path.hpp"

namespace kelp::extract {

using errorx::Plainf;
using errorx::Status;

namespace {

// Drops the setuid, setgid and sticky bits: 04755 becomes 0755.
constexpr mode_t kPermissionBits = 0777;

// The part of a clean path below root; empty for root itself.
std::string Relative(const std::string& root, const std::string& path) {
  if (path == root) return {};
  if (root == ".") return path;
  // Skips the root and its slash: "/opt/x" and "/opt/x/go/bin" give "go/bin". The root "/" is
  // itself the slash, so only one character goes.
  return path.substr(root == "/" ? 1 : root.size() + 1);
}

// Ends a file whatever way its content loop is left, so its writer moves on.
class JobEnd {
 public:
  JobEnd(FileWriters& writers, FileWriters::Job* job) : writers_(writers), job_(job) {}
  ~JobEnd() { writers_.End(job_); }
  JobEnd(const JobEnd&) = delete;
  JobEnd& operator=(const JobEnd&) = delete;

 private:
  FileWriters& writers_;
  FileWriters::Job* job_;
};

}  // namespace

EntryHandler::EntryHandler(const std::string& dir) : target_(CleanPath(dir)) {}

EntryHandler extractHandler(const std::string& dir) { return EntryHandler(dir); }

Status EntryHandler::Handle(const std::stop_token&, size_t index, const Entry& entry) {
  const std::string& root = target_.root();
  // Concatenation, then cleaning: an absolute name lands below root too.
  const std::string path = JoinPath(root, entry.name);
  // Cleaning resolves "..", so a name such as "../../etc/x" shows up here as a path outside the
  // root.
  if (!IsWithin(root, path)) return Plainf("refusing to write outside %s", root.c_str());
  const std::string relative = Relative(root, path);
  if (entry.is_dir) return target_.MakeDirs(relative, writers_.get()).status();
  if (relative.empty()) return Plainf("open %s: is a directory", root.c_str());
  return WriteFile(index, entry, path, relative);
}

Status EntryHandler::WriteFile(size_t index, const Entry& entry, const std::string& path, const std::string& relative) {
  // A name without a slash lies in the root itself, which MakeDirs takes as empty text.
  const std::string parent = relative.find('/') == std::string::npos ? std::string() : DirName(relative);
  auto dir = target_.MakeDirs(parent, writers_.get());
  if (!dir.ok()) return dir.error();
  // Created at the first file, so an archive of directories alone needs no writers.
  if (!writers_) writers_ = std::make_unique<FileWriters>();
  FileWriters::Job* job =
      writers_->Begin({index, entry.name, path, std::move(*dir), BaseName(relative), entry.mode & kPermissionBits});
  JobEnd end(*writers_, job);
  for (;;) {
    auto block = entry.content->Next();
    if (!block.ok()) return block.error();
    // An empty block marks the end of the content.
    if (block->size == 0) return {};
    writers_->Append(job, block->data, block->size, block->offset);
  }
}

std::optional<EntryFailure> EntryHandler::Finish() {
  if (!writers_) return std::nullopt;
  return writers_->Finish();
}

}  // namespace kelp::extract
