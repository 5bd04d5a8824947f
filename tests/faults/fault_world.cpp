/*
 * Publishes archives on a test mirror, runs kelp against it and compares what lies on disk with
 * what was published. Publish keeps the served files, the index and the archives_ map in step, and
 * the checks take that map as the truth. Check first asks kelp itself, then reads the state in
 * this process and passes it to the checks of records, store and activation, while the cache and
 * root checks look at the disk alone. Findings gather in one list, so a single failure shows all
 * that is wrong. The helpers at the end sort names and output lines into expected and stray.
 */
#include "tests/faults/fault_world.hpp"

#include <filesystem>
#include <set>

#include "core/config/config.hpp"
#include "core/version/store.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/scoped_env.hpp"

namespace kelp::testing {

namespace {

// A directory that is missing or cannot be opened gives no names, so the checks also work before
// kelp has made its directories.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) names.push_back(entry.path().filename());
  return names;
}

constexpr const char* kTipPrefixes[] = {"Fetch ",   "Found ", "Extract ", "Remove archive from cache",
                                        "Version ", "Use ",   "Retry "};

bool IsTip(const std::string& line) {
  for (const char* prefix : kTipPrefixes)
    if (line.rfind(prefix, 0) == 0) return true;
  // The bar's summary line where nobody watches; on a terminal it redraws
  // its line in place, each drawing after a carriage return.
  return line.rfind("Downloading ", 0) == 0 || line.rfind("\rDownloading ", 0) == 0;
}

}  // namespace

// The paths used here, go/ and dl/index.json, are the ones that Env hands to kelp, so both must
// change together.
void FaultWorld::Publish(const Archive& archive) {
  mirror_.AddFile("go/" + archive.filename, archive.bytes);
  Version file = IndexFile(archive.version, kOs, kArch, "archive", archive.bytes.size(), archive.sha256);
  file.Filename = archive.filename;
  // Drops the version's former entry, so that the index lists each version once, with the size and
  // checksum of the newest archive.
  std::erase_if(releases_, [&](const GoVersion& release) { return release.Version == archive.version; });
  releases_.push_back({archive.version, true, {file}});
  mirror_.AddFile("dl/index.json", IndexJson(releases_));
  archives_[archive.version] = archive;
}

std::map<std::string, std::string> FaultWorld::Env(const std::string& mirror_query) const {
  auto env = CleanEnv(home_.path());
  env["KELP_VERSION"] = mirror_.url("/dl/index.json");
  // The query goes on the mirror's address only: "?stall=30" gives /go/?stall=30, while the index
  // is fetched without it.
  env["KELP_MIRROR"] = mirror_.url("/go/" + mirror_query);
  env["KELP_RETRY_DELAY_MS"] = "1";
  return env;
}

ProcessResult FaultWorld::Kelp(const std::vector<std::string>& args, const std::string& mirror_query) const {
  return RunKelp(args, Env(mirror_query));
}

std::string FaultWorld::CachedArchive(const std::string& version) const {
  return CacheDir() + "/" + Published(version).filename;
}

FaultWorld::State FaultWorld::ReadState() const {
  // Must stay in scope for both reads below, which find their files through HOME. KELP_INSTALL or
  // SUDO_USER from the tester's own environment could lead them elsewhere.
  ScopedEnv env;
  env.Set("HOME", home_.path());
  for (const char* name : {"KELP_INSTALL", "SUDO_USER"}) env.Unset(name);
  State state;
  auto store = ReadStore();
  auto config = ReadConfig();
  // A file that fails to read adds its error and leaves its part of the state empty; the other one
  // is still read.
  if (!store.ok()) state.error += store.error().Text() + "\n";
  if (!config.ok()) state.error += config.error().Text() + "\n";
  if (store.ok()) state.records = store->Versions;
  if (config.ok()) state.use = config->Use;
  return state;
}

std::vector<std::string> FaultWorld::Violations() const { return Check(false); }

std::vector<std::string> FaultWorld::SettledViolations() const { return Check(true); }

std::vector<std::string> FaultWorld::Check(bool settled) const {
  std::vector<std::string> found;
  for (const std::string command : {"list", "config"}) {
    const ProcessResult result = Kelp({command});
    if (result.exit_code != 0) found.push_back("kelp " + command + " fails: " + result.out + result.err);
  }
  const State state = ReadState();
  if (!state.error.empty()) found.push_back("unreadable: " + state.error);
  const ProcessResult current = Kelp({"current"});
  // With go1.21.0 in use the answer is "go1.21.0" and a line feed on standard output; with none in
  // use it is "no using version" on standard error.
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

bool FaultWorld::CompleteInTrash(const std::string& name) const {
  const auto archive = archives_.find(name);
  // The name must be followed by ".trash-", so looking for go1.2 does not match the trash of
  // go1.21. All entries are tried, since an incomplete trash tree may lie beside a complete one.
  for (const std::string& entry : Entries(StoreDir()))
    if (archive != archives_.end() && entry.rfind("." + name + ".trash-", 0) == 0 &&
        TreeDifference(archive->second.tree, ListTree(StoreDir() + "/" + entry)).empty())
      return true;
  return false;
}

void FaultWorld::CheckRecords(const State& state, bool settled, std::vector<std::string>& found) const {
  for (const auto& [name, record] : state.records) {
    const auto archive = archives_.find(name);
    // Without a matching archive and path there is no tree to compare with, so the record is
    // reported and skipped.
    if (archive == archives_.end() || record.Version != name || record.Path != VersionDir(name)) {
      found.push_back("record " + name + " does not name its own version and tree: " + record.Path);
      continue;
    }
    // Covers a removal cut short between moving the tree and dropping its record. It holds only
    // while the final path is absent: a tree that is there must be complete, whatever the trash
    // holds.
    if (!settled && !Exists(record.Path) && CompleteInTrash(name)) continue;
    const std::string difference = TreeDifference(archive->second.tree, ListTree(record.Path));
    if (!difference.empty()) found.push_back("record " + name + " names an incomplete tree:\n" + difference);
  }
  if (!state.use.empty() && state.records.count(state.use) == 0)
    found.push_back("use names " + state.use + ", which no record holds");
}

void FaultWorld::CheckStoreDir(const State& state, bool settled, std::vector<std::string>& found) const {
  for (const std::string& name : Entries(StoreDir())) {
    // Temporaries are passed over even in a settled store; Temporaries reports them for tests that
    // want none.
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
    // Before settling, an unrecorded tree is allowed, but the comparison below still requires it
    // to be complete.
    if (settled && state.records.count(name) == 0) found.push_back("store/" + name + " is recorded by nothing");
    const std::string difference = TreeDifference(archive->second.tree, ListTree(VersionDir(name)));
    if (!difference.empty()) found.push_back("store/" + name + " is an incomplete tree:\n" + difference);
  }
}

// A resumable download holds the start of its archive; its info file names
// the archive's URL.
bool SoundPartial(const std::string& dir, const std::string& name, const Archive& archive) {
  const std::string bytes = ReadBytes(dir + "/" + name);
  // A partial file of 300 bytes must equal the archive's first 300; an empty one passes, and one
  // longer than the archive does not.
  if (name == archive.filename + ".partial")
    return bytes.size() <= archive.bytes.size() && archive.bytes.compare(0, bytes.size(), bytes) == 0;
  return name == archive.filename + ".partial.info" && bytes.find("/" + archive.filename) != std::string::npos;
}

void FaultWorld::CheckCacheDir(std::vector<std::string>& found) const {
  for (const std::string& name : Entries(CacheDir())) {
    if (IsTemporaryName(name)) continue;
    if (name == "index.json") {
      // Compared with the index as it stands now, so a copy cached before a later Publish is
      // reported until kelp fetches it again.
      if (ReadBytes(CacheDir() + "/" + name) != IndexJson(releases_))
        found.push_back("cache/index.json is not the index");
      continue;
    }
    const Archive* archive = nullptr;
    bool partial = false;
    for (const auto& [version, candidate] : archives_) {
      if (candidate.filename == name) archive = &candidate;
      // Matches any name that goes on after ".partial", and SoundPartial then refuses all but the
      // download and its info file.
      if (name.rfind(candidate.filename + ".partial", 0) == 0) {
        partial = true;
        if (!SoundPartial(CacheDir(), name, candidate))
          found.push_back("cache/" + name + " is no sound partial download");
      }
    }
    if (partial) continue;
    if (archive == nullptr || ReadBytes(CacheDir() + "/" + name) != archive->bytes)
      found.push_back("cache/" + name + " is not the verified archive of that name");
  }
}

void FaultWorld::CheckRootDir(std::vector<std::string>& found) const {
  static const std::set<std::string> kKnown = {
      "config.toml", "config.toml.lock", "store.toml", "store.toml.lock", "store", "cache", "current", "bin"};
  for (const std::string& name : Entries(Root()))
    if (kKnown.count(name) == 0 && !IsTemporaryName(name)) found.push_back("unexpected entry " + name + " in the root");
}

void FaultWorld::CheckActivation(const State& state, std::vector<std::string>& found) const {
  const std::string link = Root() + "/current";
  std::error_code ec;
  // Looks at the link itself, so a dangling one is still judged by its target instead of passing
  // as absent.
  if (std::filesystem::is_symlink(link, ec)) {
    const std::string target = std::filesystem::read_symlink(link, ec).string();
    // The target must be relative: "store/go1.21.0" loses its first 6 characters and leaves
    // go1.21.0, which must be a record. An absolute path, or one deeper inside the tree, is
    // reported.
    if (target.rfind("store/", 0) != 0 || state.records.count(target.substr(6)) == 0)
      found.push_back("current links to " + target + ", which is no recorded version");
  } else if (std::filesystem::exists(link, ec)) {
    found.push_back("current is no symbolic link");
  }
  for (const std::string& name : Entries(Root() + "/bin")) {
    if (IsTemporaryName(name)) continue;
    // The launcher is compared byte for byte, so a change to the script that kelp writes must be
    // made here too.
    const std::string want = "#!/bin/sh\nexport GOROOT='" + VersionDir(name) + "/go'; exec \"$GOROOT/bin/go\" \"$@\"\n";
    if (state.records.count(name) == 0 || ReadFile(Root() + "/bin/" + name) != want)
      found.push_back("bin/" + name + " is no launcher of a recorded version");
  }
}

std::vector<std::string> FaultWorld::Temporaries() const {
  std::vector<std::string> names;
  // The empty string stands for the root itself.
  for (const std::string dir : {"", "/store", "/cache", "/bin"})
    for (const std::string& name : Entries(Root() + dir))
      if (IsTemporaryName(name)) names.push_back(Root() + dir + "/" + name);
  return names;
}

bool IsTemporaryName(const std::string& name) {
  // Needs both the leading dot and the marker: ".store.toml.tmp-1" is temporary,
  // "store.toml.tmp-1" is not.
  return !name.empty() && name[0] == '.' && name.find(".tmp-") != std::string::npos;
}

bool IsDebrisName(const std::string& name) {
  if (name.empty() || name[0] != '.') return false;
  return name.find(".trash-") != std::string::npos || name.ends_with(".claim");
}

std::vector<std::string> StrayOutput(const std::string& out) {
  std::vector<std::string> strays;
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    // Text after the last line feed is reported even if it would pass as a tip, since a complete
    // line is expected.
    if (end == std::string::npos) {
      strays.push_back("unterminated: " + out.substr(start));
      break;
    }
    const std::string line = out.substr(start, end - start);
    if (!IsTip(line)) strays.push_back(line);
    start = end + 1;
  }
  return strays;
}

// The first line feed must also be the last character: "a\n" passes, while "a", "a\nb\n" and empty
// text do not.
bool IsOneLine(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

// No lines give an empty string, so tests can compare with "" and a failure prints each finding.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace kelp::testing
