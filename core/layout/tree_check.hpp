#pragma once

#include <string>

#include "core/version/version.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::layout {

// True when dir (store/<release>) holds what every Go tree has, whoever
// installed it: go/VERSION and the go command, both regular files. Two
// lstat calls, cheap enough for use and exec to ask every time.
bool IsCompleteTree(const std::string& dir);

// Fails, in one line that says to reinstall, for a record whose path is not
// <store>/<release> (the reader's InStore): kelp neither removes nor runs
// what lies outside its store. Reads no tree, for profile.
errorx::Status CheckInStore(const version::Version& record);

// Fails, in one line that says to reinstall, when the record is outside the
// store or its tree is missing or incomplete, so that no other version's go
// is run in its place.
errorx::Status CheckRecordedTree(const version::Version& record);

}  // namespace kelp::layout
