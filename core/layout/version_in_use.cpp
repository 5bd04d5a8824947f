#include "core/layout/version_in_use.hpp"

#include <algorithm>

#include "core/config/config.hpp"
#include "core/layout/current_link.hpp"
#include "ordo/ordo.hpp"

namespace kelp::layout {

using errorx::Result;
using errorx::Status;

namespace {

// Empties `use`, or only while it names *only.
Status ClearUse(const std::string* only) {
  return config::UpdateConfig([&](config::Config& config) {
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

Result<std::vector<version::Version>> GetLocalVersions(bool ascend) {
  KELP_TRY_ASSIGN(store, version::ReadStore());
  KELP_TRY_ASSIGN(use, ReadVersionInUse());
  std::vector<version::Version> versions;
  versions.reserve(store->Versions.size());
  for (const auto& [key, record] : store->Versions) {
    versions.push_back(record);
    versions.back().Using = record.Version == *use;
  }
  std::stable_sort(versions.begin(), versions.end(), [ascend](const version::Version& a, const version::Version& b) {
    return ascend ? ordo::Compare(a.Version, b.Version) < 0 : ordo::Compare(b.Version, a.Version) < 0;
  });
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
