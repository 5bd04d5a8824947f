#pragma once

#include <string>

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::layout {

// True when dir (store/<release>) holds what every Go tree has, whoever
// installed it: go/VERSION and the go command, both regular files. Two
// lstat calls, cheap enough for use and exec to ask every time.
bool IsCompleteTree(const std::string& dir);
// What of the two IsCompleteTree looks for is missing ("go/VERSION",
// "go/bin/go"), or "" for a complete tree.
std::string MissingFromTree(const std::string& dir);
// Fails, saying what is missing, when the tree unpacked from a release's
// archive into dir is not complete: it is never placed or recorded.
errorx::Status CheckUnpackedTree(const std::string& dir, const std::string& release);

// Fails, in one line that says to reinstall, for a record whose path is not
// <store>/<release> (the reader's InStore): kelp neither removes nor runs
// what lies outside its store. Reads no tree, for profile.
errorx::Status CheckInStore(const version::Version& record);

// Fails, in one line that says to reinstall, when the record is outside the
// store or its tree is missing or incomplete, so that no other version's go
// is run in its place.
errorx::Status CheckRecordedTree(const version::Version& record);

}  // namespace kelp::layout
