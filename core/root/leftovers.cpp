/*
 * Tells temporaries in use from abandoned ones and removes the latter. A run keeps a TempHold
 * while it works; SweepLeftovers in a later run tests the name first, then age and type, and last
 * the hold.
 */
#include "core/root/leftovers.hpp"

#include <ctime>

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/platform/lock.hpp"
#include "core/platform/paths.hpp"
#include "core/root/owned_names.hpp"

namespace kelp::root {
namespace {

constexpr int64_t kGraceSeconds = 60;

// True when no run holds path and it has not changed for the grace time.
bool IsLeftover(const std::string& path, int64_t now) {
  auto info = platform::LinkStat(path);
  // An entry exactly 60 seconds old passes. One dated in the future gives a negative age and
  // stays.
  if (!info.ok() || now - info->modified < kGraceSeconds) return false;
  if (info->type != platform::FileType::kFile && info->type != platform::FileType::kDirectory) return false;
  return !HeldByLiveRun(path);
}

}  // namespace

bool HeldByLiveRun(const std::string& path) { return platform::TemporaryHeld(path); }

TempHold::TempHold(const std::string& path) : file_(platform::HoldTemporary(path)) {}

void SweepLeftovers(const std::string& dir) {
  auto names = platform::ListDir(dir);
  if (!names.ok()) return;
  const int64_t now = std::time(nullptr);
  for (const auto& name : *names)
    if (IsOwnedTemporaryName(name) && IsLeftover(helper::JoinPath(dir, name), now))
      (void)helper::RemoveBelow(dir, name);
}

}  // namespace kelp::root
