#include "core/layout/store_tree.hpp"

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/helper/tipf.hpp"
#include "core/root/owned_names.hpp"

namespace kelp::layout {

using errorx::Status;

namespace {

std::string TreeBelowRoot(const std::string& name) { return helper::JoinPath(root::kStoreDirName, name); }

}  // namespace

void WarnForeignTree(const version::Version& record) {
  helper::WarnLine("store.toml records %s at %s, outside the store: the record is dropped, the path left as it is",
                   record.Version.c_str(), record.Path.c_str());
}

Status CheckReplaceable(const std::string& root, const std::string& name) {
  KELP_TRY_ASSIGN(exists, helper::PathExists(helper::JoinPath(root, TreeBelowRoot(name))));
  if (!*exists) return {};
  KELP_TRY_ASSIGN(no_link, helper::NoLinkBelow(root, TreeBelowRoot(name)));
  if (!*no_link)
    return errorx::Plainf("%s: a symbolic link stands on the way, not replaced",
                          helper::JoinPath(root, TreeBelowRoot(name)).c_str());
  return {};
}

}  // namespace kelp::layout
