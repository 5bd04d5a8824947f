/*
 * Decides whether an entry of the store may be removed or replaced, and words the warnings for
 * entries that must stay. A removal asks MountedAtEntry about its versions before it moves the
 * first tree, so a nested mount stops it while nothing has changed. The Warn functions only print;
 * dropping the record is up to the caller.
 */
#include "core/layout/store_tree.hpp"

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/helper/tipf.hpp"
#include "core/platform/dir.hpp"
#include "core/platform/paths.hpp"
#include "core/root/owned_names.hpp"

namespace kelp::layout {

using errorx::Status;

namespace {

// Relative to the root, the form that NoLinkBelow and MountBelow take beside the root itself.
std::string TreeBelowRoot(const std::string& name) { return helper::JoinPath(root::kStoreDirName, name); }

}  // namespace

void WarnForeignTree(const version::Version& record) {
  helper::WarnLine("store.toml records %s at %s, outside the store: the record is dropped, the path left as it is",
                   record.Version.c_str(), platform::ShownPath(record.Path).c_str());
}

void WarnLinkedTree(const version::Version& record) {
  helper::WarnLine(
      "store.toml records %s at %s, where a symbolic link stands: the record is dropped, the link left "
      "as it is",
      record.Version.c_str(), platform::ShownPath(record.Path).c_str());
}

errorx::Result<bool> MountedAtEntry(const std::string& root, const std::string& name) {
  auto store = platform::Dir::Open(helper::JoinPath(root, root::kStoreDirName));
  // A missing store directory holds no mount, so the answer is false; other errors are passed on.
  if (!store.ok()) return store.error().Is(errorx::Code::kNotFound) ? errorx::Result<bool>(false) : store.error();
  auto at_entry = store->IsMountPoint(name);
  if (!at_entry.ok()) return at_entry.error().Is(errorx::Code::kNotFound) ? errorx::Result<bool>(false) : at_entry;
  if (*at_entry) return true;
  // Reached only when the entry itself is no mount point: a mounted entry stays whole, so what
  // lies inside it does not matter.
  KELP_TRY_ASSIGN(inside, helper::MountBelow(root, TreeBelowRoot(name)));
  if (!inside->empty())
    return errorx::Plainf("%s: a file system is mounted at %s inside it; unmount it first, nothing was removed",
                          name.c_str(), platform::ShownPath(*inside).c_str());
  return false;
}

void WarnMountedEntry(const std::string& root, const std::string& name) {
  helper::WarnLine("%s is a mount point: left as it is",
                   helper::JoinPath(helper::JoinPath(root, root::kStoreDirName), platform::ShownPath(name)).c_str());
}

Status CheckReplaceable(const std::string& root, const std::string& name) {
  KELP_TRY_ASSIGN(exists, helper::PathExists(helper::JoinPath(root, TreeBelowRoot(name))));
  // An absent name has nothing to replace, so the link check runs only for an existing one.
  if (!*exists) return {};
  KELP_TRY_ASSIGN(no_link, helper::NoLinkBelow(root, TreeBelowRoot(name)));
  if (!*no_link)
    return errorx::Plainf("%s: a symbolic link stands on the way, not replaced",
                          helper::JoinPath(root, platform::ShownPath(TreeBelowRoot(name))).c_str());
  return {};
}

}  // namespace kelp::layout
