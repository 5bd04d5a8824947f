#include "core/layout/version_in_use.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

#include "core/config/config.hpp"
#include "core/helper/release_name.hpp"
#include "core/layout/current_link.hpp"
#include "ordo/ordo.hpp"

namespace kelp::layout {

using errorx::Result;
using errorx::Status;

namespace {

// Empties `use`, or only while it names *only.
Status ClearUse(const std::string* only) {
  return config::UpdateConfig([&](config::Config& config) {
    // The name is compared again inside the update, so a `use` that no longer names *only by then
    // is kept.
    if (only == nullptr || config.Use == *only) config.Use.clear();
    return Status();
  });
}

}  // namespace

Result<std::string> ReadVersionInUse() {
  KELP_TRY_ASSIGN(configured, config::IsConfiguredInstallation());
  if (!*configured) return CurrentLinkRelease();
  KELP_TRY_ASSIGN(config, config::ReadConfig());
  return config->Use;
}

Status RecordVersionInUse(const version::Store& store, const std::string& name) {
  // A `current` that kelp may not replace fails the run before `use` is
  // written: a failed use changes nothing.
  if (auto held = CurrentLinkRelease(); !held.ok()) return held.error();
  KELP_TRY_ASSIGN(configured, config::IsConfiguredInstallation());
  // A root of its own records its choice in the link alone: without one,
  // nothing is recorded and the run fails.
  if (!*configured) return PointCurrentLink(store, name);
  KELP_TRY(config::UpdateConfig([&](config::Config& config) {
    config.Use = name;
    return Status();
  }));
  return FollowedOrWarned(PointCurrentLink(store, name), name);
}

Result<bool> RecordsUseAlready(const version::Store& store, const std::string& name) {
  if (!helper::IsReleaseName(name) || store.Versions.count(name) == 0) return false;
  KELP_TRY_ASSIGN(configured, config::IsConfiguredInstallation());
  if (*configured) {
    // The file as it is now, not as this run first read it: a long run
    // (install, then use) decides to write nothing on what holds now.
    KELP_TRY_ASSIGN(config, config::ReadConfigNow());
    if (config->Use != name) return false;
  }
  // Only a link of kelp's own making to this release reads back as it.
  auto held = CurrentLinkRelease();
  return held.ok() && *held == name;
}

Result<std::vector<version::Version>> GetLocalVersions(bool ascend) {
  KELP_TRY_ASSIGN(store, version::ReadStoreView());
  KELP_TRY_ASSIGN(use, ReadVersionInUse());
  // Each name parsed once, not at every comparison; names that order alike
  // keep store.toml's order.
  std::vector<const version::Version*> records;
  std::vector<ordo::SortKey> keys;
  records.reserve((*store)->Versions.size());
  keys.reserve((*store)->Versions.size());
  for (const auto& [key, record] : (*store)->Versions) {
    records.push_back(&record);
    keys.emplace_back(record.Version);
  }
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return ascend ? Compare(keys[a], keys[b]) < 0 : Compare(keys[b], keys[a]) < 0;
  });
  std::vector<version::Version> versions;
  versions.reserve(records.size());
  for (const size_t at : order) {
    versions.push_back(*records[at]);
    versions.back().Using = versions.back().Version == *use;
  }
  return versions;
}

Status ForgetVersionInUse(const std::string& name) {
  KELP_TRY_ASSIGN(configured, config::IsConfiguredInstallation());
  if (!*configured) return {};
  KELP_TRY_ASSIGN(config, config::ReadConfig());
  return config->Use == name ? ClearUse(&name) : Status();
}

Status ForgetEveryVersionInUse() {
  KELP_TRY_ASSIGN(configured, config::IsConfiguredInstallation());
  return *configured ? ClearUse(nullptr) : Status();
}

}  // namespace kelp::layout
