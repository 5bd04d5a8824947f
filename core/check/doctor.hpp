#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::check {

// One thing wrong with the installation, as one line: "<subject>: <message>",
// the message saying how to fix it. `fixable` when `kelp doctor --fix`
// repairs it: only what kelp owns (records, trash, claims, unrecorded trees,
// the current link, launchers).
struct Problem {
  std::string subject;
  std::string message;
  bool fixable = false;
  std::string fix;  // what --fix does about it, said once it is done ("record dropped")
};

// What the doctor reads of the environment, taken in once: the variables
// that decide which go a shell runs and which rc file it reads.
struct ShellView {
  std::string path;             // PATH
  std::string goroot;           // GOROOT
  std::string shell;            // SHELL
  std::string home;             // HOME
  std::string zdotdir;          // ZDOTDIR
  std::string xdg_config_home;  // XDG_CONFIG_HOME
  std::string pathext;          // PATHEXT: what names a Windows lookup tries
};
ShellView ReadShellView();

// Every problem found, one per line's worth, in a fixed order: the root,
// records, the store's entries, the link, launchers, then the shell. Reads
// only: no lock is taken, nothing is written.
// `known` gives the archives of the cached index, asked for only when a tree
// has no record (what its record would hold): the caller reads the index, so
// that this file reaches no network code (`use` includes it).
using KnownArchives = std::function<std::vector<version::Version>()>;
std::vector<Problem> Diagnose(const ShellView& shell, const KnownArchives& known);

// Where each recorded release came from, for those that did not come from
// the index: "<release>: installed from <source>", in name order.
std::vector<std::string> RecordSources();

// Repairs the fixable problems: settles the store (trash moved back or
// deleted, claimed trees adopted), records unrecorded complete trees and
// removes incomplete ones, drops records whose tree is missing, incomplete
// or outside the store, writes missing launchers, removes kelp's launchers
// of no record, and points the link at the version in use.
errorx::Status FixOwned(const KnownArchives& known);

// The lines that say what a fix changed: each fixable problem of `before`
// that `after` no longer has, as "<subject>: <fix>".
std::vector<std::string> FixedLines(const std::vector<Problem>& before, const std::vector<Problem>& after);

}  // namespace kelp::check
