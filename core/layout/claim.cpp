/*
 * Ties a tree to its store record through one small file: a store.toml of a single record,
 * followed by a [claim] table with the tree's device and inode. The writer takes both numbers
 * before the tree is renamed, and a rename within a file system keeps them, so the reader can
 * compare them with whatever stands at store/<release> later. A claim that fails a check reads as
 * nullopt, without a reason.
 */
#include "core/layout/claim.hpp"

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/helper/toml_read.hpp"
#include "core/layout/tree_check.hpp"
#include "core/platform/paths.hpp"
#include "core/root/owned_names.hpp"
#include "core/version/store.hpp"

namespace kelp::layout {

using errorx::Plainf;
using errorx::Status;

namespace {

constexpr platform::Mode kClaimMode = 0644;

struct TreeIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
};

// LinkStat looks at the entry itself, so a symbolic link to a directory is refused here too.
errorx::Result<TreeIdentity> IdentityOf(const std::string& path) {
  KELP_TRY_ASSIGN(info, platform::LinkStat(path));
  if (info->type != platform::FileType::kDirectory)
    return Plainf("stat %s: not a directory", platform::ShownPath(path).c_str());
  return TreeIdentity{info->volume, info->file_id};
}

}  // namespace

Status WriteClaim(const std::string& store_dir, const version::Version& release, const std::string& tree_path) {
  const auto identity = IdentityOf(tree_path);
  if (!identity.ok()) return identity.error();
  version::Store claimed;
  claimed.Versions.emplace(release.Version, release);
  KELP_TRY_ASSIGN(layout, version::StoreLayout(claimed));
  // The table follows the record's own text: for device 2049 and inode 77 the file ends in
  // "[claim]", "device = 2049", "inode = 77". VerifiedClaim parses this same text twice, once for
  // the record and once for the table.
  const std::string text = *layout + "\n[claim]\ndevice = " + std::to_string(identity->device) +
                           "\ninode = " + std::to_string(identity->inode) + "\n";
  return helper::WriteFileAtomic(helper::JoinPath(store_dir, root::ClaimName(release.Version)), text, kClaimMode);
}

std::optional<version::Version> VerifiedClaim(const std::string& store_dir, const std::string& release) {
  const std::string path = helper::JoinPath(store_dir, root::ClaimName(release));
  auto text = helper::ReadIfExists(path, platform::kNoFollow);
  if (!text.ok() || !*text) return std::nullopt;
  // Read as a store.toml of the root, so that the record passes the same
  // checks: its name, and its path as store/<release>.
  auto records = version::ParseStore(**text, helper::JoinPath(helper::DirName(store_dir), root::kStoreFileName));
  auto document = helper::ParseToml(**text, path);
  if (!records.ok() || !document.ok()) return std::nullopt;
  const auto record = records->Versions.find(release);
  // The file's name alone proves nothing: the text must record this very release, and as a tree of
  // the store.
  if (record == records->Versions.end() || !record->second.InStore) return std::nullopt;
  auto claim = document->GetTable("claim");
  if (!claim.ok()) return std::nullopt;
  auto device = claim->GetUnsigned("device");
  auto inode = claim->GetUnsigned("inode");
  const std::string tree = helper::JoinPath(store_dir, release);
  const auto identity = IdentityOf(tree);
  if (!device.ok() || !inode.ok() || !identity.ok() || identity->device != *device || identity->inode != *inode)
    return std::nullopt;
  // A matching inode says which tree this is, not that it is whole.
  if (!IsCompleteTree(tree)) return std::nullopt;
  return record->second;
}

Status RemoveClaim(const std::string& store_dir, const std::string& release) {
  return helper::RemoveBelow(store_dir, root::ClaimName(release));
}

}  // namespace kelp::layout
