/*
 * Moves trees between their final names and random trash names inside store_dir_, and later
 * deletes them. Each entry ties a trash name to its release, so PutBack can reverse the renames
 * and Empty can delete the trees. Both clear the list, which leaves nothing for a second call to
 * do.
 */
#include "core/layout/trash.hpp"

#include <random>

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/platform/paths.hpp"
#include "core/root/owned_names.hpp"

namespace kelp::layout {

using errorx::Status;

namespace {

constexpr char kUniqueBytes[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A trash name that nothing in store_dir holds yet. Only runs holding the
// store lock make one, so it cannot be taken between the look and the rename
// (a rename over an empty directory would replace it).
std::string FreshTrashName(const std::string& store_dir, const std::string& release) {
  std::random_device seed;
  std::mt19937 random(seed());
  // sizeof counts the terminating null: 62 characters give 63, so picks run from 0 to 61 and never
  // reach it.
  std::uniform_int_distribution<size_t> pick(0, sizeof kUniqueBytes - 2);
  for (;;) {
    std::string unique;
    for (int i = 0; i < 6; ++i) unique += kUniqueBytes[pick(random)];
    const std::string name = root::TrashName(release, unique);
    auto info = platform::LinkStat(helper::JoinPath(store_dir, name));
    if (!info.ok() && info.error().Is(errorx::Code::kNotFound)) return name;
  }
}

}  // namespace

Status Trash::SetAside(const std::string& release) {
  const std::string tree = helper::JoinPath(store_dir_, release);
  auto info = platform::LinkStat(tree);
  // Lets a version be removed whose directory is already gone; other errors are returned before
  // this tree is renamed.
  if (!info.ok()) return info.error().Is(errorx::Code::kNotFound) ? Status() : info.status();
  const std::string name = FreshTrashName(store_dir_, release);
  const std::string path = helper::JoinPath(store_dir_, name);
  KELP_TRY(platform::Rename(tree, path));
  // Recorded only after the rename succeeded, so PutBack does not handle a tree that stayed in
  // place.
  entries_.push_back({release, name, root::TempHold(path)});
  return {};
}

void Trash::Take(const std::string& name) {
  const std::string path = helper::JoinPath(store_dir_, name);
  entries_.push_back({root::TrashedRelease(name), name, root::TempHold(path)});
}

// Goes from the newest entry to the oldest; a rename that fails does not keep the others from
// going back.
void Trash::PutBack() {
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
    (void)platform::Rename(helper::JoinPath(store_dir_, entry->name), helper::JoinPath(store_dir_, entry->release));
  entries_.clear();
}

Status Trash::Empty() {
  Status first;
  for (const Entry& entry : entries_) {
    Status removed = helper::RemoveBelow(store_dir_, entry.name);
    // Later entries are still tried after a failure; only the first error is kept.
    if (first.ok() && !removed.ok()) first = std::move(removed);
  }
  entries_.clear();
  return first;
}

}  // namespace kelp::layout
