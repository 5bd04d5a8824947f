/*
 * Compares the store's records with what stands on disk under the root and with the shell's
 * environment, and repairs the part that kelp owns. Diagnose needs the root and store.toml and
 * stops if either cannot be read; after that each check appends its findings to one shared list.
 * FixOwned works from its own reading of the disk, not from that list, so a new fixable problem
 * needs a matching step there. FixedLines compares the findings from before and after a fix.
 */
#include "core/check/doctor.hpp"

#include <set>

#include "core/check/shell_checks.hpp"
#include "core/config/config.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/release_name.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/layout/claim.hpp"
#include "core/layout/current_link.hpp"
#include "core/layout/launcher.hpp"
#include "core/layout/removal.hpp"
#include "core/layout/settle.hpp"
#include "core/layout/store_tree.hpp"
#include "core/layout/tree_check.hpp"
#include "core/layout/unrecorded.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/platform.hpp"
#include "core/platform/links.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/process.hpp"
#include "core/root/dir_names.hpp"
#include "core/root/leftovers.hpp"
#include "core/root/owned_names.hpp"
#include "core/version/store.hpp"

namespace kelp::check {

using errorx::Status;

namespace {

constexpr const char* kFixHint = "kelp doctor --fix ";

// The character after the name must be '=', so HOME does not match HOMEDRIVE=C:. An unset variable
// and an empty one both come out as an empty string, so the shell checks cannot tell them apart.
std::string Variable(const std::vector<std::string>& environment, const std::string& name) {
  for (const std::string& entry : environment)
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  return {};
}

// An entry of the root by its path below the root, as the user writes it.
std::string Below(const char* dir, const std::string& name) { return platform::ShownPath(helper::JoinPath(dir, name)); }

bool IsKind(const std::string& path, platform::FileType kind) {
  auto info = platform::LinkStat(path);
  return info.ok() && info->type == kind;
}

std::string LauncherPath(const std::string& root, const std::string& release) {
  return helper::JoinPath(helper::JoinPath(root, root::kBinDirName),
                          platform::LauncherName(platform::kIsWindows, release));
}

// The trash entry of store/ that holds a complete tree of `release`.
std::string CompleteTrashOf(const std::string& root, const std::vector<std::string>& names,
                            const std::string& release) {
  for (const std::string& name : names)
    if (root::TrashedRelease(name) == release &&
        layout::IsCompleteTree(helper::JoinPath(helper::JoinPath(root, root::kStoreDirName), name)))
      return name;
  return {};
}

bool IsLinked(const std::string& root, const version::Version& record) {
  auto no_link = helper::NoLinkBelow(root, helper::JoinPath(root::kStoreDirName, record.Version));
  return no_link.ok() && !*no_link;
}

// A record kelp neither runs nor removes the tree of, or whose tree is gone.
bool IsBroken(const std::string& root, const version::Version& record) {
  // CheckLink and TreeInUse do not count such a record as installed, and FixOwned removes it, so
  // the conditions must stay the three that CheckRecords reports; one added only here would drop
  // records that no problem line announced.
  return !record.InStore || IsLinked(root, record) || !layout::IsCompleteTree(record.Path);
}

void CheckRecords(const std::string& root, const version::Store& store, const std::vector<std::string>& names,
                  std::set<std::string>& explained, std::vector<Problem>& found) {
  // A record outside the store or behind a link gets no launcher check, since --fix drops it. One
  // with a bad tree still does: its tree may come back from the trash, and the release then needs
  // its launcher.
  for (const auto& [name, record] : store.Versions) {
    if (!record.InStore) {
      found.push_back({name,
                       "recorded at " + platform::ShownPath(record.Path) +
                           ", outside the store, which kelp neither uses nor removes: " + kFixHint + "drops the record",
                       true, "record dropped, " + platform::ShownPath(record.Path) + " left as it is"});
      continue;
    }
    // Tested before the tree, since a link may lead to a complete one and would then pass.
    if (IsLinked(root, record)) {
      found.push_back({name,
                       "recorded at " + platform::ShownPath(record.Path) +
                           ", where a symbolic link stands, which kelp neither uses nor removes: " + kFixHint +
                           "drops the record",
                       true, "record dropped, the link left as it is"});
      continue;
    }
    if (!layout::IsCompleteTree(record.Path)) {
      const std::string trash = CompleteTrashOf(root, names, name);
      if (!trash.empty()) {
        explained.insert(trash);
        found.push_back({Below(root::kStoreDirName, trash),
                         "holds the tree of " + name + ", set aside by a removal that did not finish: " + kFixHint +
                             "or the next change of the store moves it back",
                         true, "moved back to " + Below(root::kStoreDirName, name)});
      } else {
        found.push_back({name,
                         "recorded, but its tree " + platform::ShownPath(record.Path) +
                             " is missing or incomplete: reinstall it with \"kelp install " + name + "\", or " +
                             kFixHint + "drops the record",
                         true, "record dropped"});
      }
    }
    // Anything but a regular file under this name counts as missing, a link included. A file that
    // is there must also be traced to this very release.
    const std::string launcher = platform::LauncherName(platform::kIsWindows, name);
    if (!IsKind(LauncherPath(root, name), platform::FileType::kFile))
      found.push_back({Below(root::kBinDirName, launcher),
                       "the launcher of " + name + " is missing: " + kFixHint + "writes it", true, "written"});
    else if (layout::LauncherRelease(root, launcher) != name)
      found.push_back({Below(root::kBinDirName, launcher),
                       "is not the launcher kelp writes for " + name + ", so it may run another go: " + kFixHint +
                           "writes it again",
                       true, "written again"});
  }
}

// A tree under a release name that no record names: kelp's from before
// store.toml was lost, or the user's. Only --fix touches it.
Problem UnrecordedTree(const std::string& root, const std::string& name, const std::vector<version::Version>& known) {
  // The order of the tests matters: a verified claim decides before the tree's completeness is
  // looked at, a complete tree is judged by the release it holds, and only what is left may be
  // called incomplete and offered for removal.
  const std::string store_dir = helper::JoinPath(root, root::kStoreDirName);
  const std::string path = helper::JoinPath(store_dir, name);
  const std::string subject = Below(root::kStoreDirName, name);
  if (layout::VerifiedClaim(store_dir, name))
    return {subject,
            "a complete tree whose install was stopped before its record: " + std::string(kFixHint) + "records it",
            true, "recorded"};
  if (layout::IsCompleteTree(path)) {
    // The directory name proves nothing: store/go1.22.3 may hold go1.21.0, and recording it would
    // give a record whose name and tree disagree.
    const std::string release = layout::TreeRelease(path);
    if (release != name)
      return {subject,
              "holds " + release + ", not " + name + ", and no record names it: kelp leaves it; move it by hand", false,
              ""};
    // The archive must be for this platform and carry a digest. The result changes only the
    // wording of the fix, not whether the tree can be recorded.
    bool listed = false;
    for (const version::Version& file : known)
      listed = listed || (file.Version == name && file.Os == platform::kGoos && file.Arch == platform::kGoarch &&
                          !file.Sha256.empty());
    return {subject, "a complete tree that no record names: " + std::string(kFixHint) + "records it", true,
            listed ? "recorded, with the digest of the cached index"
                   : "recorded, with no digest: the cached index does not list it"};
  }
  // A check that fails counts as mounted: removing the tree could reach into another file system,
  // so removal is offered only when the answer is a clear no.
  auto mounted = layout::MountedAtEntry(root, name);
  if (!mounted.ok() || *mounted)
    return {subject, "an incomplete tree with a file system mounted at or in it: kelp leaves it", false, ""};
  return {subject, "an incomplete tree that no record names: " + std::string(kFixHint) + "removes it", true, "removed"};
}

void CheckStoreEntries(const std::string& root, const version::Store& store, const std::vector<std::string>& names,
                       const std::set<std::string>& explained, const KnownArchives& archives,
                       std::vector<Problem>& found) {
  const std::string store_dir = helper::JoinPath(root, root::kStoreDirName);
  const std::vector<std::string> unrecorded = layout::UnrecordedTrees(root, store);
  if (!unrecorded.empty()) {
    const std::vector<version::Version> known = archives();
    for (const std::string& name : unrecorded) found.push_back(UnrecordedTree(root, name, known));
  }
  for (const std::string& name : names) {
    const std::string path = helper::JoinPath(store_dir, name);
    // Three things keep an entry off the list: it is not trash, CheckRecords has already reported
    // it as a tree to move back, or a live run still holds it, so its removal has not been
    // abandoned.
    if (!root::TrashedRelease(name).empty() && explained.count(name) == 0 && !root::HeldByLiveRun(path)) {
      found.push_back({Below(root::kStoreDirName, name),
                       "left by a removal that did not finish: " + std::string(kFixHint) + "deletes it", true,
                       "deleted"});
    }
  }
}

// The version in use and the link that shells of `kelp profile --link`
// follow: `use` naming no installed version, a link missing, at another
// version, or at nothing installed.
void CheckLink(const std::string& root, const version::Store& store, std::vector<Problem>& found) {
  auto read_use = layout::ReadVersionInUse();
  // An unreadable `use` is treated like an empty one: the link is then checked only for pointing
  // at an installed version, not against the version in use.
  const std::string use = read_use.ok() ? *read_use : std::string();
  const auto used = store.Versions.find(use);
  const bool use_sound = used != store.Versions.end() && !IsBroken(root, used->second);
  if (!use.empty() && used == store.Versions.end()) {
    found.push_back(
        {"use", "names " + use + ", which is not installed: run \"kelp use <version>\", or " + kFixHint + "forgets it",
         true, "forgotten"});
    // The link is not looked at in this case: FixOwned forgets `use` and then syncs the link, so
    // one finding covers both.
    return;
  }
  const std::string link = helper::JoinPath(root, root::kCurrentLinkName);
  auto info = platform::LinkStat(link);
  if (!info.ok()) {
    // Windows may have no way to make the link at all (Wine, FAT): use and
    // profile say so there, each time.
    if (use_sound && !platform::kIsWindows)
      found.push_back({"current",
                       "is missing, so shells of kelp profile --link run no go of kelp's: " + std::string(kFixHint) +
                           "points it at " + use,
                       true, "pointed at " + use});
    return;
  }
  if (info->type != platform::FileType::kLink) return;
  auto held = platform::ReadLink(link);
  const std::string text = held.ok() ? *held : std::string();
  // The release is the last part of the link's text, so a link ending in store/go1.22.3 gives
  // go1.22.3, whether or not the target exists.
  const std::string release = helper::BaseName(text);
  const auto record = store.Versions.find(release);
  if (record == store.Versions.end() || IsBroken(root, record->second)) {
    found.push_back({"current",
                     "points at " + platform::ShownPath(text) + ", which is no installed version: " + kFixHint +
                         "points it at the version in use",
                     true, "pointed at the version in use"});
  } else if (use_sound && release != use) {
    found.push_back({"current",
                     "points at " + release + ", but " + use + " is in use, so shells of kelp profile --link run " +
                         release + "'s go: " + kFixHint + "points it at " + use,
                     true, "pointed at " + use});
  }
}

void CheckLaunchers(const std::string& root, const version::Store& store, std::vector<Problem>& found) {
  // CheckRecords starts from the records, this loop from the files in bin. A file that
  // LauncherRelease ties to no release is not reported, and FixOwned leaves it alone by the same
  // test.
  for (const std::string& name : root::NamesIn(root, root::kBinDirName)) {
    const std::string release = layout::LauncherRelease(root, name);
    if (!release.empty() && store.Versions.count(release) == 0)
      found.push_back({Below(root::kBinDirName, name),
                       "a launcher of " + release + ", which is not installed: " + kFixHint + "removes it", true,
                       "removed"});
  }
}

// The tree of the version in use, when it is a sound record.
std::string TreeInUse(const std::string& root, const version::Store& store) {
  // Empty when `use` cannot be read, names no record or names a broken one; CheckShell then skips
  // comparing PATH and GOROOT with kelp's go, as there is no tree to compare with.
  auto use = layout::ReadVersionInUse();
  if (!use.ok()) return {};
  const auto record = store.Versions.find(*use);
  return record == store.Versions.end() || IsBroken(root, record->second) ? std::string() : record->second.Path;
}

}  // namespace

ShellView ReadShellView() {
  const std::vector<std::string> environment = platform::Environment();
  return {Variable(environment, "PATH"),   Variable(environment, "GOROOT"),  Variable(environment, "SHELL"),
          Variable(environment, "HOME"),   Variable(environment, "ZDOTDIR"), Variable(environment, "XDG_CONFIG_HOME"),
          Variable(environment, "PATHEXT")};
}

std::vector<Problem> Diagnose(const ShellView& shell, const KnownArchives& known) {
  std::vector<Problem> found;
  // The root's own check refuses one owned or writable by someone else.
  auto root = config::GetInstallation();
  // The later checks need both the root and the records, so a failure to read either is returned
  // as the one finding.
  if (!root.ok()) return {{"installation root", root.error().Text(), false, ""}};
  auto store = version::ReadStore();
  if (!store.ok()) return {{"store.toml", store.error().Text(), false, ""}};
  const std::vector<std::string> names = root::NamesIn(*root, root::kStoreDirName);
  std::set<std::string> explained;
  // Has to run before CheckStoreEntries, which reads `explained`; the other way round a tree
  // waiting to be moved back would also be listed for deletion.
  CheckRecords(*root, *store, names, explained, found);
  CheckStoreEntries(*root, *store, names, explained, known, found);
  CheckLink(*root, *store, found);
  CheckLaunchers(*root, *store, found);
  CheckShell(shell, *root, TreeInUse(*root, *store), found);
  return found;
}

std::vector<std::string> RecordSources() {
  std::vector<std::string> lines;
  auto store = version::ReadStore();
  if (!store.ok()) return lines;
  for (const auto& [name, record] : store->Versions)
    if (!record.Source.empty() && record.Source != "index") lines.push_back(name + ": installed from " + record.Source);
  return lines;
}

Status FixOwned(const KnownArchives& known) {
  // Settling comes with it: trash moved back or deleted, claims adopted.
  KELP_TRY(layout::SettleUnrecordedTrees(known()));
  // Read only after settling, which can add records for adopted trees. Settling also has to come
  // before the test for broken records: a tree still in the trash would look missing, and its
  // record would be dropped instead of kept.
  KELP_TRY_ASSIGN(root, config::GetInstallation());
  KELP_TRY_ASSIGN(store, version::ReadStore());
  std::vector<layout::Removal> broken;
  for (const auto& [name, record] : store->Versions)
    if (IsBroken(*root, record)) broken.push_back({name, name});
  if (!broken.empty()) KELP_TRY(layout::RemoveVersions(broken));
  // The removal changed the store, so the records are read again; the steps below would otherwise
  // write launchers for releases just dropped.
  store = version::ReadStore();
  if (!store.ok()) return store.error();
  for (const auto& [name, record] : store->Versions)
    if (layout::LauncherRelease(*root, platform::LauncherName(platform::kIsWindows, name)) != name)
      KELP_TRY(layout::WriteLauncher(name));
  for (const std::string& name : root::NamesIn(*root, root::kBinDirName)) {
    const std::string release = layout::LauncherRelease(*root, name);
    if (!release.empty() && store->Versions.count(release) == 0) KELP_TRY(layout::RemoveLauncher(release));
  }
  // A `use` of no installed version goes; the link then follows.
  KELP_TRY_ASSIGN(use, layout::ReadVersionInUse());
  if (!use->empty() && store->Versions.count(*use) == 0) KELP_TRY(layout::ForgetVersionInUse(*use));
  // Last, because the removals and the step before may have changed the version in use, which the
  // link follows.
  return layout::SyncCurrentLink();
}

// A finding counts as settled when no later one has both its subject and its message. With
// go1.22.3 in use and "current" at go1.21.0 before the fix, a clean second list gives "current:
// pointed at go1.22.3".
std::vector<std::string> FixedLines(const std::vector<Problem>& before, const std::vector<Problem>& after) {
  std::vector<std::string> lines;
  for (const Problem& problem : before) {
    if (!problem.fixable) continue;
    bool left = false;
    for (const Problem& still : after)
      left = left || (still.subject == problem.subject && still.message == problem.message);
    if (!left) lines.push_back(problem.subject + ": " + problem.fix);
  }
  return lines;
}

}  // namespace kelp::check
