#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/layout/trash.hpp"
#include "core/version/store.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::layout {

// What one change of the store did, step by step, so that a failure at any
// step puts back every earlier one: store.toml, the trees, the launchers,
// `use` and the current link are then as they were. Every step is made under
// the store lock (WithSettledStore); the trees moved out of their final names
// are deleted only after it (EmptyTrash).
//
// The journal holds, in order:
// - trees set aside (undone by renaming them back, last of all) and trees
//   moved (renamed back);
// - claims written (removed);
// - launchers removed (written again);
// - the `use` setting and the current link as they stood before the first
//   step that changes either (written back when they differ);
// store.toml is written (or, by purge, removed) by the last step of a
// change: that step is the change's commit, and nothing needs to undo it.
class StoreJournal {
 public:
  StoreJournal() = default;
  StoreJournal(const StoreJournal&) = delete;
  StoreJournal& operator=(const StoreJournal&) = delete;

  // For a change that deals with the store's unrecorded trees itself (purge,
  // doctor): settling says nothing of them.
  explicit StoreJournal(bool handles_unrecorded) : handles_unrecorded_(handles_unrecorded) {}

  const std::string& root() const { return root_; }
  const std::string& store_dir() const { return store_dir_; }

  // Renames store/<release> to a trash name (Trash::SetAside).
  errorx::Status SetAside(const std::string& release);
  // Takes a trash entry that a killed run left, to delete with the rest; it
  // never goes back.
  void TakeTrash(const std::string& name);
  // Renames the tree at `from` to `to`.
  errorx::Status MoveTree(const std::string& from, const std::string& to);
  // Writes the claim an install makes before its tree takes its final name.
  errorx::Status WriteClaim(const version::Version& release, const std::string& tree_path);
  // Removes a release's launcher (layout::RemoveLauncher).
  errorx::Status RemoveLauncher(const std::string& release);

  // Reads what `use` and the link hold, once: a `current` that is not kelp's
  // refuses the change here, before anything that needs it changed.
  errorx::Status NoteActivation();
  // Makes `name`, a record of `store`, the version in use.
  errorx::Status RecordUse(const version::Store& store, const std::string& name);
  // After `names` left the store: forgets them as the version in use and
  // points the link at what is in use in `after`.
  errorx::Status ForgetUse(const version::Store& after, const std::vector<std::string>& names);
  // For purge: removes a link into the store and empties `use`.
  errorx::Status ForgetEveryUse();

  // Removes store.toml when it is a regular file (a directory of the user's
  // of that name stays). Nothing puts it back: it is purge's last step.
  errorx::Status RemoveStoreFile();
  // The steps so far stand whatever follows: what comes after is cleanup.
  void Commit();

  // After the lock, once the change stands: deletes the trees set aside and
  // the trash taken. The first failure is returned; what stays is a later
  // run's debris.
  errorx::Status EmptyTrash();

 private:
  friend errorx::Status WithSettledStore(StoreJournal& journal,
                                         const std::function<errorx::Status(version::Store&)>& work);
  void Begin(const std::string& root);
  errorx::Status NoteActivation(bool refuse_foreign_link);
  void Unwind();
  errorx::Status RemoveStoreLink();

  struct Activation {
    std::optional<std::string> use;   // none for a root that keeps no `use`
    std::optional<std::string> link;  // the link's target, empty for none; none for a `current` not kelp's
  };

  std::string root_;
  std::string store_dir_;
  std::optional<Trash> removed_;
  std::optional<Activation> before_;
  std::vector<std::function<void()>> undo_;
  bool committed_ = false;
  bool handles_unrecorded_ = false;
};

// The one way the store changes: takes the store lock, reads store.toml,
// settles what killed runs left (SettleStore) and runs work(store) with the
// journal. A failing work is unwound, step by step, in reverse; what settling
// repaired stands. The debris of killed runs is deleted after the lock.
errorx::Status WithSettledStore(StoreJournal& journal, const std::function<errorx::Status(version::Store&)>& work);

}  // namespace kelp::layout
