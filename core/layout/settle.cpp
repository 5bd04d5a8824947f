/*
 * Repairs what interrupted runs left in the store directory, working from one listing of its
 * names. Trash names come first: a recorded tree whose final name is free moves back, and other
 * trash that no live run holds goes to the caller's debris. Claimed trees are then adopted into
 * the in-memory store, which is written before their claims go. Directories still without a record
 * are only reported. SettleStore relies on its caller holding the store lock, as WithSettledStore
 * does, while NothingToSettle changes nothing on disk.
 */
#include "core/layout/settle.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/helper/path.hpp"
#include "core/helper/release_name.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/claim.hpp"
#include "core/layout/launcher.hpp"
#include "core/layout/store_change.hpp"
#include "core/layout/tree_check.hpp"
#include "core/platform/paths.hpp"
#include "core/root/dir_names.hpp"
#include "core/root/leftovers.hpp"
#include "core/root/owned_names.hpp"

namespace kelp::layout {

using errorx::Status;

namespace {

// LinkStat describes a link itself, so a symbolic link to a directory does not pass as a directory
// here.
bool IsRealDirectory(const std::string& path) {
  auto info = platform::LinkStat(path);
  return info.ok() && info->type == platform::FileType::kDirectory;
}

bool Exists(const std::string& path) { return platform::LinkStat(path).ok(); }

// A record whose tree lies outside the store does not count, so store/<release> can be unrecorded
// although the release is listed.
bool IsRecordedInStore(const version::Store& store, const std::string& release) {
  const auto found = store.Versions.find(release);
  return found != store.Versions.end() && found->second.InStore;
}

// When one release has two trash trees, the first that qualifies takes the final name; the second
// then finds that name taken and becomes debris.
void SettleTrash(const std::string& store_dir, const std::vector<std::string>& names, const version::Store& store,
                 Trash& debris) {
  for (const std::string& name : names) {
    const std::string release = root::TrashedRelease(name);
    if (release.empty()) continue;
    const std::string path = helper::JoinPath(store_dir, name);
    // A run deletes its own trash after it has released the store lock, so holding the lock here
    // does not rule out a live owner.
    if (root::HeldByLiveRun(path)) continue;
    const std::string tree = helper::JoinPath(store_dir, release);
    // A link under a trash name is no tree kelp set aside: it only goes.
    if (IsRecordedInStore(store, release) && !Exists(tree) && IsRealDirectory(path) && IsCompleteTree(path) &&
        platform::Rename(path, tree).ok()) {
      (void)WriteLauncher(release);
      continue;
    }
    debris.Take(name);
  }
}

// The releases whose claimed trees were adopted into `store`.
std::vector<std::string> SettleClaims(const std::string& store_dir, const std::vector<std::string>& names,
                                      version::Store& store) {
  std::vector<std::string> adopted;
  for (const std::string& name : names) {
    const std::string release = root::ClaimedRelease(name);
    if (release.empty()) continue;
    // Any record wins over a claim, even one that points outside the store; the claim is then only
    // removed.
    if (store.Versions.count(release) == 0) {
      if (auto record = VerifiedClaim(store_dir, release)) {
        store.Versions.insert_or_assign(release, std::move(*record));
        adopted.push_back(release);
        continue;
      }
    }
    (void)RemoveClaim(store_dir, release);
  }
  return adopted;
}

// Trees that store.toml does not record may be the user's, or kelp's from
// before store.toml was lost: nothing deletes them unasked. Said once a run,
// however often the run settles.
void WarnUnrecorded(const std::string& store_dir, const std::vector<std::string>& names) {
  static bool warned = false;
  if (std::exchange(warned, true)) return;
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  helper::WarnLine("%s holds %s, not recorded in store.toml: left as %s (\"kelp doctor\" tells more)",
                   platform::ShownPath(store_dir).c_str(), list.c_str(), names.size() == 1 ? "it is" : "they are");
}

}  // namespace

Status SettleStore(const std::string& root, version::Store& store, Trash& debris, bool warn) {
  const std::string store_dir = helper::JoinPath(root, root::kStoreDirName);
  const std::vector<std::string> names = root::NamesIn(root, root::kStoreDirName);
  SettleTrash(store_dir, names, store, debris);
  const std::vector<std::string> adopted = SettleClaims(store_dir, names, store);
  if (!adopted.empty()) {
    // The claims go only once the records are written: a run killed in
    // between adopts the same trees again.
    KELP_TRY(version::WriteStore(store));
    for (const std::string& release : adopted) {
      (void)RemoveClaim(store_dir, release);
      (void)WriteLauncher(release);
    }
  }
  // Lists the directory again, because the moves and adoptions above can make the first listing
  // stale.
  const std::vector<std::string> unrecorded = UnrecordedTrees(root, store);
  if (warn && !unrecorded.empty()) WarnUnrecorded(store_dir, unrecorded);
  return {};
}

namespace {

std::vector<std::string> UnrecordedAmong(const std::string& store_dir, const std::vector<std::string>& names,
                                         const version::Store& store) {
  std::vector<std::string> unrecorded;
  for (const std::string& name : names)
    if (helper::IsReleaseName(name) && !IsRecordedInStore(store, name) &&
        IsRealDirectory(helper::JoinPath(store_dir, name)))
      unrecorded.push_back(name);
  // Sorting makes the result independent of the order in which the directory was listed.
  std::sort(unrecorded.begin(), unrecorded.end());
  return unrecorded;
}

}  // namespace

std::vector<std::string> UnrecordedTrees(const std::string& root, const version::Store& store) {
  return UnrecordedAmong(helper::JoinPath(root, root::kStoreDirName), root::NamesIn(root, root::kStoreDirName), store);
}

bool NothingToSettle(const std::string& root, const version::Store& store) {
  const std::string store_dir = helper::JoinPath(root, root::kStoreDirName);
  const std::vector<std::string> names = root::NamesIn(root, root::kStoreDirName);
  // One trash or claim name is enough to need the lock; the warning is then left to SettleStore.
  for (const std::string& name : names)
    if (!root::TrashedRelease(name).empty() || !root::ClaimedRelease(name).empty()) return false;
  const std::vector<std::string> unrecorded = UnrecordedAmong(store_dir, names, store);
  if (!unrecorded.empty()) WarnUnrecorded(store_dir, unrecorded);
  return true;
}

// The work does nothing: WithSettledStore settles before calling it and empties the debris
// afterwards, and this journal has set no tree aside that would need EmptyTrash.
Status SettleStoreNow() {
  StoreJournal journal;
  return WithSettledStore(journal, [](version::Store&) { return Status(); });
}

}  // namespace kelp::layout
