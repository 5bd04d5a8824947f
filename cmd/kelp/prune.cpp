/*
 * Removes installed releases that newer ones supersede, or with a dry run only names them.
 * ParseKeep turns the --keep text into exceptions, and Pick applies them to the store's records
 * and the version in use. Both modes of RunPrune choose through Pick, so given the same store,
 * version in use and exceptions they choose alike. PruneCommand then reports the result as JSON or
 * text.
 */
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cmd/kelp/commands.hpp"
#include "cmd/kelp/json_output.hpp"
#include "core/helper/interrupt.hpp"
#include "core/helper/release_name.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/removal.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/version/prune.hpp"
#include "core/version/resolve.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

using errorx::Result;
using errorx::Status;

namespace {

// --keep takes names and language versions, separated by commas.
Result<version::PruneKeep> ParseKeep(const std::string& text) {
  version::PruneKeep keep;
  size_t start = 0;
  // Empty text gives no words at all. Otherwise the last word sets `start` to size + 1, which ends
  // the loop: "a,b" has size 3 and goes through 0, 2 and 4. After a trailing comma `start` equals
  // the size, so an empty last word is still checked.
  while (start <= text.size() && !text.empty()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string typed = text.substr(start, end - start);
    const helper::CheckedVersion checked = helper::CheckVersion(typed);
    // One bad word rejects the whole list, before anything is removed.
    if (!checked.valid) return errorx::Warnf("invalid version for --keep: %s", typed.c_str());
    if (version::AskRelease(typed, checked.name).line)
      keep.lines.insert(checked.name);
    else
      keep.names.insert(checked.name);
    start = end + 1;
  }
  return keep;
}

// The releases prune picks among `records`, with their trees.
std::vector<PrunedRelease> Pick(const std::map<std::string, version::Version>& records, const std::string& in_use,
                                const version::PruneKeep& keep) {
  std::vector<std::string> names;
  for (const auto& [name, record] : records) names.push_back(name);
  std::vector<PrunedRelease> picked;
  // at() throws for a name without a record, so the names passed in must be those of `records`.
  for (const version::Superseded& s : version::SupersededReleases(names, in_use, keep))
    picked.push_back({s.name, s.by, records.at(s.name).Path});
  return picked;
}

}  // namespace

Result<std::vector<PrunedRelease>> RunPrune(const std::string& keep_text, bool dry_run) {
  KELP_TRY_ASSIGN(keep, ParseKeep(keep_text));
  if (dry_run) {
    KELP_TRY_ASSIGN(store, version::ReadStore());
    KELP_TRY_ASSIGN(installed, layout::GetLocalVersions(false));
    // Stays empty when no installed version is marked as in use.
    std::string in_use;
    for (const version::Version& v : *installed)
      if (v.Using) in_use = v.Version;
    return Pick(store->Versions, in_use, *keep);
  }
  // A stop request waits for the record to be written, as uninstall's does.
  helper::CatchInterrupts();
  std::vector<PrunedRelease> picked;
  // The choice is made inside the callback, from the store and version in use that RemoveChosen
  // passes in, not from an earlier reading. `picked` lives outside it because the report needs the
  // paths and successors, while the callback returns only names.
  auto removed = layout::RemoveChosen([&](const version::Store& store, const std::string& in_use) {
    picked = Pick(store.Versions, in_use, *keep);
    std::vector<std::string> names;
    for (const PrunedRelease& release : picked) names.push_back(release.name);
    return names;
  });
  if (!removed.ok()) return removed.error();
  return picked;
}

Status PruneCommand(const PruneOptions& options, const Args&) {
  // The document alone goes to standard output.
  if (options.json) helper::TipsOnStderr = true;
  // Without --keep the text is empty, which means no exceptions.
  KELP_TRY_ASSIGN(pruned, RunPrune(options.keep.value_or(""), options.dry_run));
  if (options.json) {
    std::fputs(PruneJson(*pruned).c_str(), stdout);
  } else if (options.dry_run) {
    // The dry run's list is the command's result and goes straight to standard output; real
    // removals are reported as tips.
    for (const PrunedRelease& release : *pruned)
      std::printf("%s\t(superseded by %s)\n", release.name.c_str(), release.by.c_str());
  } else {
    for (const PrunedRelease& release : *pruned) helper::Tipf("Version %s uninstalled", release.name.c_str());
  }
  if (options.dry_run)
    helper::Tipf("Would prune %zu versions; kelp prune removes them", pruned->size());
  else
    helper::Tipf("Pruned %zu versions", pruned->size());
  return {};
}

}  // namespace kelp::cmd
