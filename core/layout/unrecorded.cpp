#include "core/layout/unrecorded.hpp"

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/layout/launcher.hpp"
#include "core/layout/settle.hpp"
#include "core/layout/store_change.hpp"
#include "core/layout/store_tree.hpp"
#include "core/layout/tree_check.hpp"
#include "core/platform.hpp"
#include "core/root/owned_names.hpp"
#include "core/version/store.hpp"

namespace kelp::layout {

using errorx::Status;

namespace {

// The record of an adopted tree: what the index says of its archive when
// that is known, else only what the tree and this system tell.
version::Version AdoptedRecord(const std::string& release, const std::string& path,
                               const std::vector<version::Version>& known) {
  version::Version record;
  for (const version::Version& file : known)
    if (file.Version == release && file.Os == platform::kGoos && file.Arch == platform::kGoarch) record = file;
  record.Version = release;
  record.Os = platform::kGoos;
  record.Arch = platform::kGoarch;
  record.Kind = "archive";
  if (record.Filename.empty()) record.Filename = root::ArchiveFileName(release);
  record.Path = path;
  record.Using = false;
  return record;
}

// Adopts or removes one unrecorded tree; the record of an adopted one is
// added to `store`. A tree with a mount at or in it, or of another release,
// stays.
Status SettleOne(StoreJournal& journal, version::Store& store, const std::string& name,
                 const std::vector<version::Version>& known) {
  const std::string path = helper::JoinPath(journal.store_dir(), name);
  if (!IsCompleteTree(path)) {
    auto mounted = MountedAtEntry(journal.root(), name);
    if (!mounted.ok() || *mounted) return {};
    return journal.SetAside(name);
  }
  if (TreeRelease(path) != name) return {};
  store.Versions.insert_or_assign(name, AdoptedRecord(name, path, known));
  return {};
}

}  // namespace

std::string TreeRelease(const std::string& tree) {
  auto text = helper::ReadIfExists(helper::JoinPath(tree, "go", "VERSION"), platform::kNoFollow);
  if (!text.ok() || !*text) return "";
  const std::string& all = **text;
  std::string line = all.substr(0, all.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Status SettleUnrecordedTrees(const std::vector<version::Version>& known) {
  StoreJournal journal(/*handles_unrecorded=*/true);
  std::vector<std::string> adopted;
  const Status settled = WithSettledStore(journal, [&](version::Store& store) -> Status {
    for (const std::string& name : UnrecordedTrees(journal.root(), store)) {
      KELP_TRY(SettleOne(journal, store, name, known));
      if (store.Versions.count(name) != 0) adopted.push_back(name);
    }
    return adopted.empty() ? Status() : version::WriteStore(store);
  });
  KELP_TRY(settled);
  for (const std::string& name : adopted) KELP_TRY(WriteLauncher(name));
  return journal.EmptyTrash();
}

}  // namespace kelp::layout
