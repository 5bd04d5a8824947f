#include "core/module/target_dir.hpp"

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/module/file_writers.hpp"

namespace kelp::extract {

using errorx::Code;
using errorx::Result;

namespace {

constexpr size_t kOpenLimit = 64;

}  // namespace

Result<Dir> TargetDir::OpenRoot() {
  if (root_dir_) return root_dir_;
  KELP_TRY(kelp::helper::MakeDirs(root_, platform::kDirMode));
  KELP_TRY_ASSIGN(dir, platform::Dir::Open(root_));
  root_dir_ = std::make_shared<const platform::Dir>(std::move(*dir));
  return root_dir_;
}

// Opens the last element of `relative` inside parent, making it when missing.
// Unpacking makes nearly every directory it opens, so it tries that first:
// one call where a failed open would add two. A file of the name still to be
// created is waited for, so the names clash as one entry after another would.
Result<Dir> TargetDir::OpenChild(const Dir& parent, const std::string& relative, FileWriters* writers) {
  const std::string name = helper::BaseName(relative);
  if (writers != nullptr) writers->AwaitCreation(helper::JoinPath(root_, relative));
  const errorx::Status made = parent->MakeDir(name, platform::kDirMode);
  if (!made.ok() && made.error().code() != Code::kExists) return made.error();
  KELP_TRY_ASSIGN(dir, parent->OpenDir(name));
  return Dir(std::make_shared<const platform::Dir>(std::move(*dir)));
}

Result<Dir> TargetDir::MakeDirs(const std::string& relative, FileWriters* writers) {
  if (relative.empty()) return OpenRoot();
  if (auto found = open_.find(relative); found != open_.end()) return found->second;
  auto parent = MakeDirs(relative.find('/') == std::string::npos ? std::string() : helper::DirName(relative), writers);
  if (!parent.ok()) return parent;
  auto dir = OpenChild(*parent, relative, writers);
  if (!dir.ok()) return dir;
  if (open_.size() >= kOpenLimit) open_.clear();
  open_.emplace(relative, *dir);
  return dir;
}

}  // namespace kelp::extract
