#pragma once

#include <string>

#include "core/version/store.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::layout {

// Points the link at store/<use> when `use` names a record of `store`, and
// removes it otherwise. The caller holds the store lock: every change of the
// link is made under it, so a temporary link found in the root is a killed
// run's leftover. The link is replaced by renaming a new one over it, so it
// always names the old or the new version. A `current` that is no symbolic
// link is not kelp's: it is left alone and named in the error. Where no link
// can be made (FAT, some network shares, Wine), a link left to another
// version is removed and the error is kUnsupported.
errorx::Status PointCurrentLink(const version::Store& store, const std::string& use);

// PointCurrentLink's result for a root whose choice config.toml records: a
// link that cannot be made is one warning line, and the run goes on.
errorx::Status FollowedOrWarned(errorx::Status pointed, const std::string& use);

// The release that <root>/current points at: empty when there is no link,
// or when it holds a target that kelp writes for no release. A `current`
// that is no symbolic link is an error, as for PointCurrentLink.
errorx::Result<std::string> CurrentLinkRelease();

// What <root>/current holds: its target, empty when there is no link. A
// `current` that is no symbolic link is an error, as for PointCurrentLink.
errorx::Result<std::string> CurrentLinkTarget();

// Makes <root>/current hold `target` again (CurrentLinkTarget's reading),
// or removes the link for an empty one: a failed change's undo.
errorx::Status RestoreCurrentLink(const std::string& target);

// Takes the store lock and points the link at the version in use of the
// root in effect (ReadVersionInUse), or removes it when that is no record.
// Called after every change of `use` or the store made without the lock;
// a link that cannot be made is a warning (FollowedOrWarned).
errorx::Status SyncCurrentLink();

}  // namespace kelp::layout
