#include "core/helper/remove_tree.hpp"

#include <optional>
#include <vector>

#include "core/helper/path.hpp"
#include "core/platform/dir.hpp"
#include "core/platform/paths.hpp"

namespace kelp::helper {

using errorx::Code;
using errorx::Plainf;
using errorx::Result;
using errorx::Status;
using platform::Dir;
using platform::FileType;

namespace {

std::vector<std::string> Elements(const std::string& relative) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    out.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool IsPlainElement(const std::string& element) { return !element.empty() && element != "." && element != ".."; }

Status RemoveEntry(const Dir& parent, const std::string& name);

errorx::Error MountedError(const std::string& path) {
  return Plainf("remove %s: a file system is mounted there; unmount it first", platform::ShownPath(path).c_str());
}

// The first mount point at or below parent/name, or "".
Result<std::string> FindMount(const Dir& parent, const std::string& name) {
  auto info = parent.StatEntry(name);
  if (!info.ok()) return info.error().Is(Code::kNotFound) ? Result<std::string>(std::string()) : info.error();
  if (info->type != FileType::kDirectory) return std::string();
  KELP_TRY_ASSIGN(mounted, parent.IsMountPoint(name));
  if (*mounted) return JoinPath(parent.path(), name);
  auto dir = parent.OpenDir(name);
  if (!dir.ok())
    return dir.error().Is(Code::kNotFound) || dir.error().Is(Code::kNotDirectory) ? Result<std::string>(std::string())
                                                                                  : dir.error();
  KELP_TRY_ASSIGN(names, dir->List());
  for (const auto& child : *names) {
    auto found = FindMount(*dir, child);
    if (!found.ok() || !found->empty()) return found;
  }
  return std::string();
}

// A missing entry counts as removed: something else got there first.
Status UnlessGone(const Status& status) {
  return status.ok() || status.error().Is(Code::kNotFound) ? Status() : status;
}

// Empties dir; its entries are read first, since removing while reading may
// skip some.
Status RemoveChildren(const Dir& dir) {
  KELP_TRY_ASSIGN(names, dir.List());
  for (const auto& name : *names) KELP_TRY(RemoveEntry(dir, name));
  return {};
}

Status RemoveEntry(const Dir& parent, const std::string& name) {
  auto info = parent.StatEntry(name);
  if (!info.ok()) return UnlessGone(info.status());
  if (info->type != FileType::kDirectory) return UnlessGone(parent.RemoveFile(name));
  auto mounted = parent.IsMountPoint(name);
  if (!mounted.ok()) return UnlessGone(mounted.status());
  if (*mounted) return MountedError(JoinPath(parent.path(), name));
  auto dir = parent.OpenDir(name);
  if (!dir.ok()) {
    // Replaced by a link since the stat: the link goes, not what it names.
    // Removed as a file, not stat'ed again: a platform whose stat and open
    // disagree about the entry must not send this round in circles.
    if (dir.error().Is(Code::kNotDirectory)) return UnlessGone(parent.RemoveFile(name));
    return UnlessGone(dir.status());
  }
  // A read-only directory of ours (some trees ship them) is made writable
  // so that its entries can go.
  if ((info->mode & 0200) == 0) (void)dir->SetMode(info->mode | 0700);
  KELP_TRY(RemoveChildren(*dir));
  return UnlessGone(parent.RemoveDir(name));
}

// Opens the directories of `elements` but the last below root, never
// following a link; nullopt when one is missing.
Result<std::optional<Dir>> OpenParent(const std::string& root, const std::vector<std::string>& elements) {
  auto dir = Dir::Open(root);
  if (!dir.ok()) {
    if (dir.error().Is(Code::kNotFound)) return std::optional<Dir>();
    return dir.error();
  }
  for (size_t i = 0; i + 1 < elements.size(); ++i) {
    auto child = dir->OpenDir(elements[i]);
    if (!child.ok()) {
      if (child.error().Is(Code::kNotFound)) return std::optional<Dir>();
      auto info = dir->StatEntry(elements[i]);
      if (info.ok() && info->type == FileType::kLink)
        return Plainf("remove %s: is a symbolic link", JoinPath(dir->path(), platform::ShownPath(elements[i])).c_str());
      return child.error();
    }
    dir = std::move(child);
  }
  return std::optional<Dir>(std::move(*dir));
}

Status CheckRelative(const std::string& relative, const std::vector<std::string>& elements) {
  for (const auto& element : elements)
    if (!IsPlainElement(element)) return Plainf("remove %s: not a plain relative path", relative.c_str());
  return {};
}

}  // namespace

Status RemoveBelow(const std::string& root, const std::string& relative) {
  const std::vector<std::string> elements = Elements(relative);
  KELP_TRY(CheckRelative(relative, elements));
  KELP_TRY_ASSIGN(parent, OpenParent(root, elements));
  if (!*parent) return {};
  return RemoveEntry(**parent, elements.back());
}

Result<std::string> MountBelow(const std::string& root, const std::string& relative) {
  const std::vector<std::string> elements = Elements(relative);
  KELP_TRY(CheckRelative(relative, elements));
  KELP_TRY_ASSIGN(parent, OpenParent(root, elements));
  if (!*parent) return std::string();
  return FindMount(**parent, elements.back());
}

Result<bool> NoLinkBelow(const std::string& root, const std::string& relative) {
  const std::vector<std::string> elements = Elements(relative);
  KELP_TRY(CheckRelative(relative, elements));
  std::string path = root;
  for (const auto& element : elements) {
    path = JoinPath(path, element);
    auto info = platform::LinkStat(path);
    if (!info.ok()) {
      if (info.error().Is(Code::kNotFound) || info.error().Is(Code::kNotDirectory)) return true;
      return info.error();
    }
    if (info->type == FileType::kLink) return false;
  }
  return true;
}

}  // namespace kelp::helper
