#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "tests/support/platform_names.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::testing {

// A whole file, read in few calls; empty when it cannot be read.
std::string ReadBytes(const std::string& path);

// A tree by relative path ("." for its root), each entry described by its
// type and mode and, for a file, its size and a digest of its bytes: two
// trees are the same when their listings are equal.
using TreeListing = std::map<std::string, std::string>;

// The listing of the tree at root; empty when root does not exist.
TreeListing ListTree(const std::string& root);

// The first few entries on which two listings disagree, one per line.
std::string TreeDifference(const TreeListing& want, const TreeListing& got);

// The shape of a generated release tree: `files` files of up to
// `max_file_size` random bytes in some directories, go/bin/go, go/VERSION and one file
// of `big_file_size` bytes unless that is 0.
struct TreeShape {
  int files = 3;
  size_t max_file_size = 200;
  size_t big_file_size = 0;
};

// A release archive made by the test: what the mirror serves, and what
// unpacking it must give.
struct Archive {
  std::string version;   // go1.22.3
  std::string filename;  // ArchiveName(version)
  std::string bytes;
  std::string sha256;
  std::string tree_dir;  // the version directory it was packed from
  TreeListing tree;      // the listing of tree_dir
};

// Writes go/bin/go of a release tree at `go`: a program that prints the
// release's name (for kelp.exe go.exe, which reads it from go/VERSION).
void WriteGoProgram(const std::string& go, const std::string& version);

// Packs `entry` of dir (a name in it, or ".") into archive, as this
// platform's releases are packed: tar.gz, zip for kelp.exe (whose name must
// then end in .zip). Why it could not; empty when it could.
std::string Pack(const std::string& dir, const std::string& entry, const std::string& archive);

// Generates a tree of `shape` from `seed` under scratch and packs its go
// directory with tar, as a release archive is laid out.
Archive MakeArchive(const TempDir& scratch, const std::string& version, const TreeShape& shape, uint64_t seed);

// A release of about 5 MB in some hundreds of files, one of them 1.5 MB:
// big enough that its transfer and its extraction take measurable time.
Archive BigRelease(const TempDir& scratch, const std::string& version);

// A release of three small files.
Archive SmallRelease(const TempDir& scratch, const std::string& version);

}  // namespace kelp::testing
