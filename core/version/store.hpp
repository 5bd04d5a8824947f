#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::version {

// The installed versions kept in store.toml, keyed by release name with its
// "go" prefix; every writer keeps a key equal to its record's Version.
struct Store {
  std::map<std::string, version::Version> Versions;
};

// Reads store.toml, creating it empty when missing. Any valid TOML is read;
// unknown keys are ignored. Invalid TOML or a value that does not fit the
// record (text for size, a negative size) is an error naming the file.
errorx::Result<Store> ReadStore();
// The same, shared and not to be changed: for a reader that only looks, so
// that nothing is copied.
errorx::Result<std::shared_ptr<const Store>> ReadStoreView();

// Decodes the text of a store.toml read from `path`, by the rules of ReadStore.
errorx::Result<Store> ParseStore(const std::string& text, const std::string& path);

// The same with the general TOML reader alone, never the fast reader of
// kelp's own layout.
errorx::Result<Store> ParseStoreToml(const std::string& text, const std::string& path);

// The store.toml layout, byte for byte; refuses a size above the largest
// signed 64-bit integer, which TOML cannot hold.
errorx::Result<std::string> StoreLayout(const Store& store);

// Replaces store.toml atomically with the layout of `store`.
errorx::Status WriteStore(const Store& store);

// Reads store.toml and runs `work(store, lock_path)` under the exclusive
// lock that guards it, released when work returns.
template <typename Work>
errorx::Status WithLockedStore(Work&& work);

// Reads store.toml and runs `work(store)` under a shared lock: no change is
// half-made meanwhile, and other readers are not kept waiting. Work that
// would write belongs under WithLockedStore.
template <typename Work>
errorx::Status WithReadLockedStore(Work&& work);

// Reads, changes and writes store.toml under an exclusive lock, so that two
// runs never drop each other's records. Nothing is written when `change` fails.
template <typename Change>
errorx::Status UpdateStore(Change&& change);

// Records `version` under its Version name, replacing any record there whole.
errorx::Status AppendVersion(const version::Version& version);

}  // namespace kelp::version

#include "core/config/root_paths.hpp"
#include "core/helper/file_lock.hpp"

namespace kelp::version {

template <typename Work>
errorx::Status WithLockedStore(Work&& work) {
  KELP_TRY_ASSIGN(lock_path, config::StoreLockPath());
  return helper::WithLocked(
      *lock_path, [] { return ReadStore(); }, [&](Store& store) { return work(store, *lock_path); });
}

template <typename Work>
errorx::Status WithReadLockedStore(Work&& work) {
  KELP_TRY_ASSIGN(lock_path, config::StoreLockPath());
  KELP_TRY_ASSIGN(lock, helper::FileLock::AcquireShared(*lock_path));
  KELP_TRY_ASSIGN(store, ReadStoreView());
  return work(**store);
}

template <typename Change>
errorx::Status UpdateStore(Change&& change) {
  KELP_TRY_ASSIGN(lock_path, config::StoreLockPath());
  return helper::LockedUpdate(
      *lock_path, [] { return ReadStore(); }, change, [](const Store& store) { return WriteStore(store); });
}

}  // namespace kelp::version
