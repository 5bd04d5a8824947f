#pragma once

#include <string>
#include <vector>

#include "core/version/store.hpp"
#include "pkg/errorx/result.hpp"

// The version in use belongs to the installation root in effect.
//
// The configured root (the `install` setting, else the configuration
// directory) keeps it in the `use` setting of config.toml, byte for byte as
// it always has, and <root>/current follows that setting. A root that
// KELP_INSTALL names and that is not the configured one (compared as cleaned
// paths) keeps it in its own <root>/current link alone: the link's target,
// store/<release>, is the record, read without config.toml. So a CI job
// with its own root never changes the user's choice, and config.toml never
// names a version that the root in effect lacks.
namespace kelp::layout {

// The version in use of the root in effect; empty when none is.
errorx::Result<std::string> ReadVersionInUse();

// Makes `name`, a record of `store`, the version in use of the root in
// effect. The caller holds the store lock and passes what it read under it.
errorx::Status RecordVersionInUse(const version::Store& store, const std::string& name);

// Whether RecordVersionInUse(store, name) would write nothing: `name` is a
// release that `store` records, the configured root's `use` holds it, and
// <root>/current is the link kelp makes to it. Read without the lock.
errorx::Result<bool> RecordsUseAlready(const version::Store& store, const std::string& name);

// The installed versions, newest first unless `ascend`, with Using set on the
// version in use.
errorx::Result<std::vector<version::Version>> GetLocalVersions(bool ascend);

// After `name` left the store: the configured root's `use` is emptied when
// it names it. A separate root's link follows with SyncCurrentLink.
errorx::Status ForgetVersionInUse(const std::string& name);

// After purge emptied the root: the configured root's `use` is emptied. A
// separate root's link went with the root's files.
errorx::Status ForgetEveryVersionInUse();

}  // namespace kelp::layout
