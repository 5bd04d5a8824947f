#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/version/version.hpp"
#include "tests/faults/tree.hpp"
#include "tests/support/mirror.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::testing {

// A mirror with a release index and the archives published on it, a home
// that kelp installs into, and the checks that must hold there after any run
// of kelp, whether it succeeded, failed or was killed.
class FaultWorld {
 public:
  // Serves the archive and lists it in the index, in place of one published
  // before for the same version.
  void Publish(const Archive& archive);
  const Archive& Published(const std::string& version) const { return archives_.at(version); }

  // A run's environment: the index, the mirror (its path followed by
  // `mirror_query`) and the home.
  std::map<std::string, std::string> Env(const std::string& mirror_query = "") const;
  ProcessResult Kelp(const std::vector<std::string>& args, const std::string& mirror_query = "") const;

  const TempDir& scratch() const { return scratch_; }
  const Mirror& mirror() const { return mirror_; }
  const std::string& Home() const { return home_.path(); }
  std::string Root() const { return home_ / ".kelp"; }
  std::string StoreDir() const { return Root() + "/store"; }
  std::string CacheDir() const { return Root() + "/cache"; }
  std::string StoreFile() const { return Root() + "/store.toml"; }
  std::string ConfigFile() const { return Root() + "/config.toml"; }
  std::string VersionDir(const std::string& version) const { return StoreDir() + "/" + version; }
  std::string CachedArchive(const std::string& version) const;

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
  std::vector<std::string> Violations() const;
  // What must hold once a later command has settled the store: the above,
  // every record's tree under its final name, no unrecorded tree under a
  // final name, and no trash or claim left.
  std::vector<std::string> SettledViolations() const;

  // The hidden temporary entries of the root, the store and the cache.
  std::vector<std::string> Temporaries() const;

  // The records of store.toml and the `use` setting, read as kelp reads them.
  struct State {
    std::map<std::string, Version> records;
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
  TempDir home_;
  Mirror mirror_;
  std::vector<GoVersion> releases_;
  std::map<std::string, Archive> archives_;
};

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
