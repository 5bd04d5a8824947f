/*
 * Runs a change of the store so that a failure can be rolled back. WithSettledStore binds the
 * journal to the installation, takes the lock, settles the store and calls the work, which makes
 * its changes through the journal. Steps that succeed add their reverse to undo_, while trees set
 * aside are tracked by removed_. A failing work is unwound before the lock is released; after a
 * success the caller empties the trash itself.
 */
#include "core/layout/store_change.hpp"

#include "core/config/config.hpp"
#include "core/helper/path.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/layout/claim.hpp"
#include "core/layout/current_link.hpp"
#include "core/layout/launcher.hpp"
#include "core/layout/settle.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/platform.hpp"
#include "core/platform/links.hpp"
#include "core/platform/paths.hpp"
#include "core/root/owned_names.hpp"

namespace kelp::layout {

using errorx::Status;

// Must run before any step: SetAside, TakeTrash and Unwind dereference removed_, which is empty
// until here.
void StoreJournal::Begin(const std::string& root) {
  root_ = root;
  store_dir_ = helper::JoinPath(root, root::kStoreDirName);
  removed_.emplace(store_dir_);
}

Status StoreJournal::SetAside(const std::string& release) { return removed_->SetAside(release); }

void StoreJournal::TakeTrash(const std::string& name) { removed_->Take(name); }

Status StoreJournal::MoveTree(const std::string& from, const std::string& to) {
  KELP_TRY(platform::Rename(from, to));
  // Added only once the rename succeeded, so unwinding has no move to reverse that was not made.
  // The paths are captured by value because the step outlives the arguments.
  undo_.push_back([from, to] { (void)platform::Rename(to, from); });
  return {};
}

Status StoreJournal::WriteClaim(const version::Version& release, const std::string& tree_path) {
  KELP_TRY(layout::WriteClaim(store_dir_, release, tree_path));
  undo_.push_back([this, name = release.Version] { (void)RemoveClaim(store_dir_, name); });
  return {};
}

Status StoreJournal::RemoveLauncher(const std::string& release) {
  const std::string path =
      helper::JoinPath(root_, root::kBinDirName, platform::LauncherName(platform::kIsWindows, release));
  // Looked at before the removal, because afterwards nothing tells whether a launcher was there,
  // and unwinding must not create one that did not exist.
  auto info = platform::LinkStat(path);
  const bool there = info.ok() && info->type == platform::FileType::kFile;
  KELP_TRY(layout::RemoveLauncher(release));
  if (there) undo_.push_back([release] { (void)WriteLauncher(release); });
  return {};
}

Status StoreJournal::NoteActivation() { return NoteActivation(true); }

// Once a call has succeeded, later ones return at once, so the state kept is the original and not
// one already altered by a step. With refuse_foreign_link false, a kExists error leaves the link
// unset and the change goes on.
Status StoreJournal::NoteActivation(bool refuse_foreign_link) {
  if (before_) return {};
  Activation before;
  auto link = CurrentLinkTarget();
  if (link.ok())
    before.link = std::move(*link);
  else if (refuse_foreign_link || !link.error().Is(errorx::Code::kExists))
    return link.error();
  KELP_TRY_ASSIGN(configured, config::IsConfiguredInstallation());
  if (*configured) {
    KELP_TRY_ASSIGN(config, config::ReadConfig());
    before.use = config->Use;
  }
  before_ = std::move(before);
  // Put back as a whole, at the point the first of them changed.
  undo_.push_back([this] {
    if (before_->use) {
      auto config = config::ReadConfig();
      if (config.ok() && config->Use != *before_->use)
        (void)config::UpdateConfig([&](config::Config& now) {
          now.Use = *before_->use;
          return Status();
        });
    }
    // Unset means that a foreign `current` was tolerated, so there is nothing to restore. An empty
    // target is different: it means there was no link, and that state is put back.
    if (!before_->link) return;
    auto now = CurrentLinkTarget();
    if (now.ok() && *now != *before_->link) (void)RestoreCurrentLink(*before_->link);
  });
  return {};
}

Status StoreJournal::RecordUse(const version::Store& store, const std::string& name) {
  KELP_TRY(NoteActivation());
  return RecordVersionInUse(store, name);
}

Status StoreJournal::ForgetUse(const version::Store& after, const std::vector<std::string>& names) {
  KELP_TRY(NoteActivation());
  for (const std::string& name : names) KELP_TRY(ForgetVersionInUse(name));
  // Read after the names are forgotten, so that the link follows what is still in use.
  KELP_TRY_ASSIGN(use, ReadVersionInUse());
  return FollowedOrWarned(PointCurrentLink(after, *use), *use);
}

Status StoreJournal::ForgetEveryUse() {
  // A `current` that is not kelp's stays, and does not stop a purge.
  KELP_TRY(NoteActivation(false));
  if (before_->link) KELP_TRY(RemoveStoreLink());
  return ForgetEveryVersionInUse();
}

// The `current` link only when it is a link into the store.
Status StoreJournal::RemoveStoreLink() {
  auto target = platform::ReadLink(helper::JoinPath(root_, root::kCurrentLinkName));
  // rfind with position 0 tests whether the target starts with the prefix. A link that cannot be
  // read, or one leading elsewhere, is left alone and counts as success.
  if (!target.ok() || target->rfind(root::kCurrentLinkPrefix, 0) != 0) return {};
  return helper::RemoveBelow(root_, root::kCurrentLinkName);
}

Status StoreJournal::RemoveStoreFile() {
  auto info = platform::LinkStat(helper::JoinPath(root_, root::kStoreFileName));
  if (!info.ok() || info->type != platform::FileType::kFile) return {};
  return helper::RemoveBelow(root_, root::kStoreFileName);
}

void StoreJournal::Commit() {
  undo_.clear();
  // Clearing undo_ is not enough: without this flag, Unwind would still put back the trees set
  // aside.
  committed_ = true;
}

void StoreJournal::Unwind() {
  if (committed_) return;
  for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) (*step)();
  undo_.clear();
  // A tree set aside is back last: a tree moved into its name left first.
  removed_->PutBack();
}

Status StoreJournal::EmptyTrash() { return removed_ ? removed_->Empty() : Status(); }

Status WithSettledStore(StoreJournal& journal, const std::function<Status(version::Store&)>& work) {
  KELP_TRY_ASSIGN(root, config::GetInstallation());
  journal.Begin(*root);
  // Lives outside the callback, so that the debris is deleted without the lock, and also when the
  // work failed.
  Trash debris(journal.store_dir());
  const Status changed = version::WithLockedStore([&](version::Store& store, const std::string&) -> Status {
    KELP_TRY(SettleStore(*root, store, debris, !journal.handles_unrecorded_));
    Status done = work(store);
    if (!done.ok()) journal.Unwind();
    return done;
  });
  (void)debris.Empty();
  return changed;
}

}  // namespace kelp::layout
