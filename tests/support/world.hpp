#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/version/version.hpp"
#include "tests/support/mirror.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tree.hpp"

namespace kelp::testing {

// What every end-to-end test stands in: a scratch directory, a fresh home
// that kelp installs into, and a loopback mirror (started on first use)
// serving a release index and the archives published on it. The real binary
// runs in a scrubbed environment: HOME, PATH and the sanitizer settings, no
// KELP_* and no proxy variables.
class World {
 public:
  // The home is <temporary directory>/<home_name>, created empty.
  explicit World(const std::string& home_name = "home");
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Serves the archive and lists it in the index, in place of one published
  // before for the same version.
  void Publish(const Archive& archive, bool stable = true);
  // Publishes a release of go/VERSION and a go/bin/go that prints its name.
  const Archive& Publish(const std::string& version, bool stable = true);
  const Archive& Published(const std::string& version) const { return archives_.at(version); }
  // The index as the mirror serves it.
  std::string IndexText() const { return IndexJson(releases_); }

  // The scrubbed environment alone: kelp's defaults for index and mirror.
  std::map<std::string, std::string> HomeEnv() const { return CleanEnv(home_); }
  // A run's environment: the index, the mirror (its path followed by
  // `mirror_query`), the home, and retries without waiting.
  std::map<std::string, std::string> Env(const std::string& mirror_query = "") const;
  // kelp's environment in another home, with the index and archives under
  // base ("http://127.0.0.1:PORT"): /dl/index.json and /go/.
  static std::map<std::string, std::string> EnvAt(const std::string& home, const std::string& base);
  ProcessResult Kelp(const std::vector<std::string>& args, const std::string& mirror_query = "") const;

  const TempDir& scratch() const { return scratch_; }
  const Mirror& mirror() const;
  Mirror& mirror();
  const std::string& Home() const { return home_; }
  std::string Root() const { return home_ + "/.kelp"; }
  std::string StoreDir() const { return Root() + "/store"; }
  std::string CacheDir() const { return Root() + "/cache"; }
  std::string StoreFile() const { return Root() + "/store.toml"; }
  std::string ConfigFile() const { return Root() + "/config.toml"; }
  std::string VersionDir(const std::string& version) const { return StoreDir() + "/" + version; }
  std::string CachedArchive(const std::string& version) const;
  // The go program of the version's tree in the store, and what it says run
  // in this world's environment.
  std::string GoIn(const std::string& version) const { return VersionDir(version) + "/go/bin/" + kGoProgram; }
  ProcessResult RunGo(const std::string& version, const std::vector<std::string>& args = {}) const;

  // What `readlink current` gives once a command pointed it at `target`
  // ("store/go1.22.3"): nothing where no link can be made.
  static std::string Linked(const std::string& target) { return kLinksMade ? target : ""; }
  // Whether err is all that a command which made `version` the one in use
  // may say on standard error: nothing, or where no link can be made the
  // one line that says --link shells cannot follow it.
  bool IsUseStderr(const std::string& err, const std::string& version) const;

  // Another fresh home in the scratch directory, such as one machine of a
  // fleet; it does not exist yet.
  std::string NewHome() { return scratch_ / ("home-" + std::to_string(++homes_)); }

  // Records the versions in store.toml and lays out their complete trees,
  // each with go/VERSION and a go/bin/go script that prints its name, as an
  // install leaves them; the versions need not be published.
  void Record(const std::vector<std::string>& versions);
  void SetUse(const std::string& use) const;
  // A path as kelp prints it: the path itself; for kelp.exe its Windows
  // form, with back slashes (C:\\users\\<WineUser>\\... under the home).
  std::string Shown(const std::string& path) const;
  // A path under the home as kelp records it in store.toml and config.toml:
  // the path itself; for kelp.exe C:/users/<WineUser>/..., and any other
  // absolute path on Wine's drive Z: (Z:/tmp/...).
  std::string Recorded(const std::string& path) const;

  // The names in a directory, in no order; none when it cannot be read.
  static std::vector<std::string> Entries(const std::string& dir);

  // Why the published release is not installed in home as published; empty
  // if it is.
  std::string InstalledDifference(const std::string& version, const std::string& home) const;
  // Runs search and install of the release in home with env, and expects
  // both to work and the tree to be the published one.
  void ExpectSearchAndInstall(const std::string& version, const std::string& home,
                              const std::map<std::string, std::string>& env) const;
  // The bytes of a published archive that the mirror answered, over all
  // requests, and its answers for the index.
  long long ArchiveBytesServed(const std::string& version) const;
  int IndexRequestsServed() const;

  // What does not hold of these, one line each: store.toml and config.toml
  // parse, for kelp (list, config, current) and for ReadStore/ReadConfig;
  // every record names its version's complete tree; every entry under a
  // final name in the store is a complete tree and in the cache a verified
  // archive; everything else is a hidden temporary; `use` is empty or names
  // a recorded version; `current`, when there, links to a recorded version's
  // tree, and bin/ holds only launchers of recorded versions.
  // A run killed between renaming a tree aside and dropping its record
  // leaves the record's tree under a trash name: allowed here, as is an
  // unrecorded complete tree under a final name and any debris in the store.
  // Defined in world_checks.cpp, which reads the files as kelp does and so
  // links kelp's core; the e2e suite sees only the binary and does without.
  std::vector<std::string> Violations() const;
  // What must hold once a later command has settled the store: the above,
  // every record's tree under its final name, no unrecorded tree under a
  // final name, and no trash or claim left.
  std::vector<std::string> SettledViolations() const;

  // The hidden temporary entries of the root, the store and the cache.
  std::vector<std::string> Temporaries() const;

  // The records of store.toml and the `use` setting, read as kelp reads them
  // (world_checks.cpp).
  struct State {
    std::map<std::string, version::Version> records;
    std::string use;
    std::string error;  // why the files could not be read; empty when they could
  };
  State ReadState() const;

 private:
  void CheckRecords(const State& state, bool settled, std::vector<std::string>& found) const;
  void CheckStoreDir(const State& state, bool settled, std::vector<std::string>& found) const;
  std::vector<std::string> Check(bool settled) const;
  // A trash entry of the store that holds the complete tree of `name`.
  bool CompleteInTrash(const std::string& name) const;
  void CheckCacheDir(std::vector<std::string>& found) const;
  void CheckRootDir(std::vector<std::string>& found) const;
  void CheckActivation(const State& state, std::vector<std::string>& found) const;

  TempDir scratch_;
  TempDir home_dir_;
  std::string home_;
  mutable std::unique_ptr<Mirror> mirror_;
  std::vector<version::GoVersion> releases_;
  std::map<std::string, Archive> archives_;
  int homes_ = 0;
};

// The tip `use` adds where this shell never evaluated kelp's lines, and the
// line it names: the POSIX shells' eval, PowerShell's for kelp.exe.
inline const std::string kLinkedProfileLine =
    kTargetWindows ? "kelp profile --link --shell powershell | Out-String | Invoke-Expression"
                   : "eval \"$(kelp profile --link)\"";
inline const std::string kNotEvaluatedTip =
    "This shell does not run kelp's go: run " + kLinkedProfileLine + " here, and add it to your shell's rc file\n";

// True for the names that kelp gives its temporary files and directories.
bool IsTemporaryName(const std::string& name);

// True for the trash trees and claims that removals and installs leave in
// the store for the next run to settle.
bool IsDebrisName(const std::string& name);

// The lines of standard output that are neither tips nor the download bar,
// and an unterminated last line.
std::vector<std::string> StrayOutput(const std::string& out);

// Exactly one line, ended by its line feed.
bool IsOneLine(const std::string& text);

std::string Joined(const std::vector<std::string>& lines);

}  // namespace kelp::testing
