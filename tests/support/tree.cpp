/*
 * Generates release trees, packs them into archives and turns trees into listings that can be
 * compared. MakeArchive writes a tree from a seeded generator, fixes its modes, lists it and only
 * then packs it with the system's tar or zip, so the listing says what unpacking must give.
 * ListTree describes entries through Describe, which digests file contents, and TreeDifference
 * reports where two listings part. The seed settles the generated contents but not the archive's
 * bytes, since tar and zip also record modification times.
 */
#include "tests/support/tree.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/platform.hpp"
#include "tests/support/process.hpp"
#include "tests/support/target.hpp"

namespace kelp::testing {

namespace {

// Files are dealt out in turn: with 24 directories, file 25 lands in pkg1.
constexpr int kDirectories = 24;

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    // The cast matters where char is signed: a byte of 0x80 or more would be sign-extended and
    // flip the upper bits of the hash as well.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::string ReadBytes(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0) bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  // read may return less than was asked for, so it is repeated until the size fstat gave is
  // reached. Bytes added to the file after that are not read.
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  // Drops the zero bytes left at the end if the file shrank or a read failed.
  bytes.resize(done);
  return bytes;
}

namespace {

// lstat describes a link itself and not what it points to, so a dangling link is still a link
// here. A file reads "file 0755 120 " followed by its digest in decimal.
std::string Describe(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  // Windows keeps of a mode only whether the owner may write.
  if (kTargetWindows) std::snprintf(mode, sizeof mode, "%s", (st.st_mode & 0200) != 0 ? "rw" : "r");
  if (S_ISDIR(st.st_mode)) return std::string("dir ") + mode;
  if (S_ISLNK(st.st_mode)) return "link -> " + std::filesystem::read_symlink(path).string();
  if (!S_ISREG(st.st_mode)) return std::string("other ") + mode;
  return std::string("file ") + mode + " " + std::to_string(st.st_size) + " " + std::to_string(Fnv1a(ReadBytes(path)));
}

// Random bytes do not compress, so the archive is as big as its tree.
std::string RandomBytes(std::mt19937_64& random, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t word = random();
    // The last word may be cut: for 13 bytes the first copy takes 8 and the second 5, which keeps
    // the write inside the string.
    std::memcpy(bytes.data() + i, &word, std::min<size_t>(8, size - i));
  }
  return bytes;
}

// The mode is set after writing because a new file's mode is cut by the umask, while chmod's is
// not.
void WriteWithMode(const std::string& path, const std::string& contents, mode_t mode) {
  WriteFile(path, contents);
  ::chmod(path.c_str(), mode);
}

// Directories get 0755 whatever the umask, as the archive will record them.
void FixDirectoryModes(const std::string& root) {
  ::chmod(root.c_str(), 0755);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_directory()) ::chmod(entry.path().c_str(), 0755);
}

std::string Sha256Of(const std::string& path, const std::string& scratch) {
  return RunBash("sha256sum '" + path + "' | cut -d' ' -f1 | tr -d '\\n'", CleanEnv(scratch)).out;
}

}  // namespace

TreeListing ListTree(const std::string& root) {
  TreeListing listing;
  std::error_code ec;
  // A root that is a link or a plain file gives an empty listing too, because symlink_status does
  // not follow links.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(root, ec))) return listing;
  listing["."] = Describe(root);
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    // The root must come without a trailing slash: for "/t/a" the path "/t/a/go/VERSION" gives
    // "go/VERSION", while "/t/a/" would lose one letter more.
    listing[path.substr(root.size() + 1)] = Describe(path);
  }
  // The extra entry keeps a walk that broke off from passing for a complete listing.
  if (ec) listing["!"] = "unreadable: " + ec.message();
  return listing;
}

std::string TreeDifference(const TreeListing& want, const TreeListing& got) {
  std::string out;
  int shown = 0;
  auto note = [&](const std::string& path, const std::string& wanted, const std::string& found) {
    // Counts every difference but writes only five: with 8 of them the text has five lines and
    // then "... 3 more".
    if (shown++ < 5) out += "  " + path + ": want " + wanted + ", got " + found + "\n";
  };
  for (const auto& [path, description] : want) {
    const auto found = got.find(path);
    if (found == got.end())
      note(path, description, "missing");
    else if (found->second != description)
      note(path, description, found->second);
  }
  // Paths in both listings were compared above, so only those missing from want are left to
  // report.
  for (const auto& [path, description] : got)
    if (want.count(path) == 0) note(path, "nothing", description);
  if (shown > 5) out += "  ... " + std::to_string(shown - 5) + " more\n";
  return out;
}

void WriteGoProgram(const std::string& go, const std::string& version) {
  if (!kTargetWindows) {
    WriteWithMode(go + "/bin/go", "#!/bin/sh\necho " + version + "\n", 0755);
    return;
  }
#ifdef KELP_GO_STUB
  WriteWithMode(go + "/bin/go.exe", ReadBytes(KELP_GO_STUB), 0755);
#endif
}

// The paths must be absolute: RunProcess starts the shell in a temporary directory of its own, and
// the zip command changes directory besides.
std::string Pack(const std::string& dir, const std::string& entry, const std::string& archive) {
  const std::string pack = kTargetWindows ? "cd '" + dir + "' && zip -q -r -X '" + archive + "' '" + entry + "'"
                                          : "tar -czf '" + archive + "' -C '" + dir + "' '" + entry + "'";
  const ProcessResult made = RunBash(pack, CleanEnv(dir));
  return made.exit_code == 0 ? "" : "cannot pack " + dir + ": " + made.err;
}

Archive MakeArchive(const TempDir& scratch, const std::string& version, const TreeShape& shape, uint64_t seed) {
  Archive archive;
  archive.version = version;
  archive.filename = ArchiveName(version);
  archive.tree_dir = scratch / ("tree-" + version);
  std::mt19937_64 random(seed);
  const std::string go = archive.tree_dir + "/go";
  WriteGoProgram(go, version);
  WriteWithMode(go + "/VERSION", version + "\n", 0644);
  for (int i = 0; i < shape.files; ++i) {
    const std::string path = go + "/src/pkg" + std::to_string(i % kDirectories) + "/file" + std::to_string(i) + ".go";
    // The size is drawn before the contents, from 1 to max_file_size, which must not be 0 when
    // there are files. Files 0, 7, 14 and so on are executable, so that a lost mode shows up in a
    // comparison.
    WriteWithMode(path, RandomBytes(random, 1 + random() % shape.max_file_size), i % 7 == 0 ? 0755 : 0644);
  }
  if (shape.big_file_size > 0) WriteWithMode(go + "/pkg/tool/big.a", RandomBytes(random, shape.big_file_size), 0644);
  // Has to come before ListTree and Pack, so that the listing and the archive carry the same
  // modes.
  FixDirectoryModes(archive.tree_dir);
  archive.tree = ListTree(archive.tree_dir);
  const std::string packed = scratch / archive.filename;
  EXPECT_EQ(Pack(archive.tree_dir, "go", packed), "");
  archive.bytes = ReadBytes(packed);
  archive.sha256 = Sha256Of(packed, scratch.path());
  return archive;
}

Archive BigRelease(const TempDir& scratch, const std::string& version) {
  // 600 files averaging 6000 bytes make about 3.6 MB, and the big file adds 1.5 MB.
  return MakeArchive(scratch, version, {600, 12000, 1500000}, 1);
}

Archive SmallRelease(const TempDir& scratch, const std::string& version) {
  return MakeArchive(scratch, version, {3, 200, 0}, 2);
}

}  // namespace kelp::testing
