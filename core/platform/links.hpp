#pragma once

#include <string>
#include <vector>

#include "pkg/errorx/result.hpp"

// The rules by which kelp points at its toolchains, for each system kelp is
// built for, and the links that carry them out. The rules are pure functions
// of their arguments, so that the Windows rules are tested on every build.
namespace kelp::platform {

// The separator between the entries of PATH: ';' on Windows, ':' elsewhere.
inline constexpr char PathListSeparator(bool windows) { return windows ? ';' : ':'; }

enum class LinkKind { kSymlink, kJunction };

// How `<root>/current` points at the tree of a release.
struct LinkPlan {
  LinkKind kind = LinkKind::kSymlink;
  std::string target;  // the text the link holds
};

// The ways to point <root>/current at <store>/<release> (`store` the store
// directory's name under root), in the order to try
// them. Elsewhere a symbolic link holding the relative path, so that a moved
// root keeps working. On Windows first a junction, which needs no privilege
// but must hold an absolute path, then a directory symbolic link (which
// takes a privilege or developer mode); FAT and exFAT drives, some network
// shares and Wine make neither.
std::vector<LinkPlan> CurrentLinkPlans(bool windows, const std::string& root, const std::string& store,
                                       const std::string& release);

// The file name of a release's launcher in <root>/bin. On Windows Go's PATH
// lookup tries the PATHEXT extensions, so go1.22.3.cmd answers to go1.22.3.
std::string LauncherName(bool windows, const std::string& release);

// The launcher's text: it sets GOROOT to `goroot` and runs that tree's go with
// all its arguments. Setting GOROOT matters: a shell that activated another
// version exports a GOROOT that would otherwise pair this go with the other
// version's standard library.
std::string LauncherText(bool windows, const std::string& goroot);

// The file names a command name may run as, in the order a lookup tries
// them in each PATH directory. On Windows a name without one of the PATHEXT
// extensions (pathext; ".COM;.EXE;.BAT;.CMD" when null or empty) is tried
// with each of them, as cmd.exe does: "go" runs go.exe, "go1.22.3" the
// launcher go1.22.3.cmd. Elsewhere the name alone.
std::vector<std::string> ProgramNames(bool windows, const std::string& name, const char* pathext);

// True when the environment entry "NAME=value" sets variable; Windows
// matches names without regard to case ("Path" is PATH).
bool SetsVariable(bool windows, const std::string& entry, const std::string& variable);

// Makes a new link at path as plan says; an entry already there fails with
// kExists. A call that the system reports done but that left no link (Wine's
// directory symbolic links) fails too. Replace one by making a link at a temporary name and renaming it
// over the old one (Rename), which is atomic for links on every system.
errorx::Status MakeLink(const LinkPlan& plan, const std::string& path);

// The text the link at path holds. A missing path fails with kNotFound, an
// entry that is no link (nor junction) with kExists.
errorx::Result<std::string> ReadLink(const std::string& path);

}  // namespace kelp::platform
