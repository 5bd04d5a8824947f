#pragma once

#include <string>
#include <vector>

#include "core/layout/trash.hpp"
#include "core/version/store.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::layout {

// What a killed run may leave in store/, and what becomes of it. Every
// command that changes the store calls this first, under the store lock, so
// no live run is half-way through any of these:
//
// - A trash tree (".<release>.trash-XXXXXX") whose release is still
//   recorded, with nothing under the final name, belongs to a removal killed
//   between its rename and its record: the removal did not happen, and the
//   tree is moved back (when complete) with its launcher.
// - Any other trash tree that no live run holds is the debris of a removal
//   that was recorded; it goes into `debris`, for the caller to delete once
//   the lock is released.
// - An unrecorded tree under a final name (store/<release>) is adopted,
//   with the record its claim holds, when it is the complete tree that an
//   install killed before its record claimed. Every other unrecorded tree
//   (the user's, or kelp's from before store.toml was lost) is left as it
//   is, with one warning line (unless `warn` is false); `doctor --fix`
//   adopts or removes them. A
//   claim whose release is recorded, or whose tree is not there, is removed.
//
// `store` gains the adopted records, already written to store.toml.
errorx::Status SettleStore(const std::string& root, version::Store& store, Trash& debris, bool warn = true);

// The directories under release names in store/ that `store` does not record
// there, sorted by name.
std::vector<std::string> UnrecordedTrees(const std::string& root, const version::Store& store);

// Whether SettleStore would find nothing in store/ to repair: no tree set
// aside and no claim. Read without the lock, it warns of the unrecorded trees
// as SettleStore does; a run that then changes nothing needs no lock.
bool NothingToSettle(const std::string& root, const version::Store& store);

// Takes the store lock, settles the store and deletes the debris after the
// lock: for a command that looks at the store before it changes anything.
errorx::Status SettleStoreNow();

}  // namespace kelp::layout
