#pragma once

#include <string>
#include <string_view>

#include "core/helper/release_name.hpp"

// The one list of names that kelp owns under the installation root. Purge
// removes these and nothing else, so a root shared with the user's own files
// (KELP_INSTALL=$HOME) loses none of them; every new name kelp writes under
// the root is added here.
namespace kelp::root {

inline constexpr const char* kStoreFileName = "store.toml";
// Never unlinked, not even by purge: a run waiting on the old inode and a
// new run locking a new file would both hold the "exclusive" lock.
inline constexpr const char* kStoreLockName = "store.toml.lock";
inline constexpr const char* kStoreDirName = "store";
inline constexpr const char* kCacheDirName = "cache";
inline constexpr const char* kBinDirName = "bin";
// A relative symbolic link to store/<release name>.
inline constexpr const char* kCurrentLinkName = "current";
inline constexpr const char* kCurrentLinkPrefix = "store/";
// The cached release index of kelp before copies were kept per URL, in
// cache/: still kelp's own, so purge removes it.
inline constexpr const char* kIndexCacheName = "index.json";
// The cached copy of the index at one URL, in cache/: "index-<16 hex
// digits>.json", the digits a hash of the URL, so that a copy names no
// password; its release names, newest first, beside it in
// "index-<digits>.names". At most kIndexCacheCopies are kept.
std::string IndexCacheName(std::string_view url);
std::string IndexNamesName(std::string_view url);
// This system's archives in the copy, beside it too, for `search --offline`.
std::string IndexArchivesName(std::string_view url);
inline constexpr size_t kIndexCacheCopies = 4;
// True for either name of a copy.
bool IsIndexCacheName(std::string_view name);
// A download that broke off, in cache/: the bytes so far in
// "<archive>.partial", where they came from in "<archive>.partial.info".
inline constexpr const char* kPartialSuffix = ".partial";
inline constexpr const char* kPartialInfoSuffix = ".partial.info";

// The newest verified tree head of each checksum database, in sumdb/<name>.
inline constexpr const char* kSumDbDirName = "sumdb";

// The archive of a release for this system: go1.22.3.linux-amd64.tar.gz.
std::string ArchiveFileName(const std::string& release);

// The same release as a module zip of a Go module proxy, in cache/:
// v0.0.1-go1.22.3.linux-amd64.zip.
std::string ModuleZipFileName(const std::string& release);

// True for the archive or module zip name of a valid release for this system.
bool IsArchiveFileName(std::string_view name);

// True for a name of cache/ that kelp wrote: release archives, the cached
// index, the resumable download's files and their temporaries.
bool IsOwnedCacheName(std::string_view name);

// True for a temporary name that kelp creates (".<base>.tmp-XXXXXX", and
// ".old" behind it for a tree moved aside) for one of its own bases: a
// release name, an archive name or a file of the root or config directory.
bool IsOwnedTemporaryName(std::string_view name);

// A tree that a removal moved out of store/<release> before dropping its
// record: ".<release>.trash-XXXXXX" in store/. Not a temporary: while its
// record stands it is that version's tree, to be moved back, not swept.
inline constexpr std::string_view kTrashMark = ".trash-";
std::string TrashName(const std::string& release, const std::string& unique);
// The release whose tree a trash name holds; empty for any other name.
std::string TrashedRelease(std::string_view name);

// Written in store/ by install just before its tree takes its final name,
// removed once the tree is recorded: ".<release>.claim". It lets a later run
// adopt the tree of an install killed in between.
std::string ClaimName(const std::string& release);
// The release a claim name is for; empty for any other name.
std::string ClaimedRelease(std::string_view name);

}  // namespace kelp::root
