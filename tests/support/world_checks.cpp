// The checks of the world that read its files as kelp does.
#include "tests/support/index_copy.hpp"
#include "tests/support/world.hpp"

#include <filesystem>
#include <set>

#include "core/config/config.hpp"
#include "core/version/store.hpp"
#include "tests/support/scoped_env.hpp"

namespace kelp::testing {

namespace {

// A resumable download holds the start of its archive; its info file names
// the archive's URL.
bool SoundPartial(const std::string& dir, const std::string& name, const Archive& archive) {
  const std::string bytes = ReadBytes(dir + "/" + name);
  if (name == archive.filename + ".partial")
    return bytes.size() <= archive.bytes.size() && archive.bytes.compare(0, bytes.size(), bytes) == 0;
  // The slash keeps a longer file name that merely ends in this one from matching. A name with any
  // other suffix after .partial fails both tests and counts as unsound.
  return name == archive.filename + ".partial.info" && bytes.find("/" + archive.filename) != std::string::npos;
}

}  // namespace

World::State World::ReadState() const {
  // The readers run inside the test's own process, not in the environment Kelp gives the binary,
  // so the variables have to be set before either file is read.
  ScopedEnv env;
  env.Set("HOME", home_);
  for (const char* name : {"KELP_INSTALL", "SUDO_USER"}) env.Unset(name);
  State state;
  auto store = version::ReadStore();
  auto config = config::ReadConfig();
  // Each file is judged on its own: both errors can end up in the text, and a config that fails to
  // read leaves use empty while the records are still filled in.
  if (!store.ok()) state.error += store.error().Text() + "\n";
  if (!config.ok()) state.error += config.error().Text() + "\n";
  if (store.ok()) state.records = store->Versions;
  if (config.ok()) state.use = config->Use;
  return state;
}

std::vector<std::string> World::Violations() const { return Check(false); }

std::vector<std::string> World::SettledViolations() const { return Check(true); }

std::vector<std::string> World::Check(bool settled) const {
  std::vector<std::string> found;
  for (const std::string command : {"list", "config"}) {
    const ProcessResult result = Kelp({command});
    if (result.exit_code != 0) found.push_back("kelp " + command + " fails: " + result.out + result.err);
  }
  const State state = ReadState();
  if (!state.error.empty()) found.push_back("unreadable: " + state.error);
  const ProcessResult current = Kelp({"current"});
  // With use empty the answer is expected on standard error as "no using version"; with use
  // go1.22.3 it is "go1.22.3" and a line feed on standard output. The other stream shows up only
  // in the message.
  const std::string& answer = state.use.empty() ? current.err : current.out;
  if (answer != (state.use.empty() ? "no using version" : state.use) + "\n")
    found.push_back("kelp current disagrees with use " + state.use + ": " + current.out + current.err);
  CheckRecords(state, settled, found);
  CheckStoreDir(state, settled, found);
  CheckCacheDir(found);
  CheckRootDir(found);
  CheckActivation(state, found);
  return found;
}

// A version that was never published has no tree to compare with, so the answer for it is false.
// Matching through ".trash-" keeps go1.2 from claiming an entry such as .go1.22.trash-1.
bool World::CompleteInTrash(const std::string& name) const {
  const auto archive = archives_.find(name);
  for (const std::string& entry : Entries(StoreDir()))
    if (archive != archives_.end() && entry.rfind("." + name + ".trash-", 0) == 0 &&
        TreeDifference(archive->second.tree, ListTree(StoreDir() + "/" + entry)).empty())
      return true;
  return false;
}

void World::CheckRecords(const State& state, bool settled, std::vector<std::string>& found) const {
  for (const auto& [name, record] : state.records) {
    const auto archive = archives_.find(name);
    // The lookup is tested first and a bad record is skipped, because the comparison below reads
    // archive->second.
    if (archive == archives_.end() || record.Version != name || record.Path != VersionDir(name)) {
      found.push_back("record " + name + " does not name its own version and tree: " + record.Path);
      continue;
    }
    // Only a missing tree is excused. One that is present but incomplete is reported even when the
    // trash holds a complete copy, and a settled store gets no excuse.
    if (!settled && !Exists(record.Path) && CompleteInTrash(name)) continue;
    const std::string difference = TreeDifference(archive->second.tree, ListTree(record.Path));
    if (!difference.empty()) found.push_back("record " + name + " names an incomplete tree:\n" + difference);
  }
  if (!state.use.empty() && state.records.count(state.use) == 0)
    found.push_back("use names " + state.use + ", which no record holds");
}

void World::CheckStoreDir(const State& state, bool settled, std::vector<std::string>& found) const {
  for (const std::string& name : Entries(StoreDir())) {
    if (IsTemporaryName(name)) continue;
    if (IsDebrisName(name)) {
      if (settled) found.push_back("store/" + name + " is left after the store was settled");
      continue;
    }
    const auto archive = archives_.find(name);
    if (archive == archives_.end()) {
      found.push_back("store/" + name + " is no version's tree");
      continue;
    }
    // There is no continue here: the tree is still compared, so one entry can yield two findings.
    if (settled && state.records.count(name) == 0) found.push_back("store/" + name + " is recorded by nothing");
    const std::string difference = TreeDifference(archive->second.tree, ListTree(VersionDir(name)));
    if (!difference.empty()) found.push_back("store/" + name + " is an incomplete tree:\n" + difference);
  }
}

void World::CheckCacheDir(std::vector<std::string>& found) const {
  for (const std::string& name : Entries(CacheDir())) {
    if (IsTemporaryName(name)) continue;
    // The copy of the index, and its release names beside it.
    if (name == IndexCopyName(Env().at("KELP_VERSION"))) {
      // The comparison is with the index as it stands now, so a copy cached before a Publish that
      // changed the index is reported.
      if (ReadBytes(CacheDir() + "/" + name) != IndexJson(releases_))
        found.push_back("cache/" + name + " is not the index");
      continue;
    }
    // These two pass by name alone; their contents are not read.
    if (name == IndexCopyName(Env().at("KELP_VERSION"), ".names") ||
        name == IndexCopyName(Env().at("KELP_VERSION"), ".archives"))
      continue;
    const Archive* archive = nullptr;
    bool partial = false;
    for (const auto& [version, candidate] : archives_) {
      if (candidate.filename == name) archive = &candidate;
      // The prefix covers both the download and its .partial.info file.
      if (name.rfind(candidate.filename + ".partial", 0) == 0) {
        partial = true;
        if (!SoundPartial(CacheDir(), name, candidate))
          found.push_back("cache/" + name + " is no sound partial download");
      }
    }
    // A partial was judged in the loop; falling through would report it again, as no archive has
    // its name.
    if (partial) continue;
    if (archive == nullptr || ReadBytes(CacheDir() + "/" + name) != archive->bytes)
      found.push_back("cache/" + name + " is not the verified archive of that name");
  }
}

void World::CheckRootDir(std::vector<std::string>& found) const {
  static const std::set<std::string> kKnown = {
      "config.toml", "config.toml.lock", "store.toml", "store.toml.lock", "store", "cache", "current", "bin"};
  for (const std::string& name : Entries(Root()))
    if (kKnown.count(name) == 0 && !IsTemporaryName(name)) found.push_back("unexpected entry " + name + " in the root");
}

void World::CheckActivation(const State& state, std::vector<std::string>& found) const {
  const std::string link = Root() + "/current";
  std::error_code ec;
  // is_symlink looks at the link itself, so a dangling link is still checked here. An absent
  // current fails both tests and passes.
  if (std::filesystem::is_symlink(link, ec)) {
    const std::string target = std::filesystem::read_symlink(link, ec).string();
    // The prefix test comes first, so substr(6) always has six characters to drop: store/go1.22.3
    // gives go1.22.3, while store/go1.22.3/go leaves a name that no record holds.
    if (target.rfind("store/", 0) != 0 || state.records.count(target.substr(6)) == 0)
      found.push_back("current links to " + target + ", which is no recorded version");
  } else if (std::filesystem::exists(link, ec)) {
    found.push_back("current is no symbolic link");
  }
  for (const std::string& name : Entries(Root() + "/bin")) {
    if (IsTemporaryName(name)) continue;
    // The launcher's file name is the version itself, and its whole text must match. $GOROOT stays
    // literal for the shell to expand at run time.
    const std::string want = "#!/bin/sh\nexport GOROOT='" + VersionDir(name) + "/go'; exec \"$GOROOT/bin/go\" \"$@\"\n";
    if (state.records.count(name) == 0 || ReadFile(Root() + "/bin/" + name) != want)
      found.push_back("bin/" + name + " is no launcher of a recorded version");
  }
}

}  // namespace kelp::testing
