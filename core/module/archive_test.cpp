/*
 * Builds tar.gz and zip archives in memory, unpacks them into a temporary directory, and compares
 * what appears on disk, or the error text, with what is expected. The extractors read through
 * MemoryReader, while the last test goes through the module's C entry with a real descriptor.
 * TreeOf flattens a directory into a map of path to kind, mode and content, so that one comparison
 * covers a whole tree, and Outside applies it to what lies beside the target. The table tests
 * remove the target before each case, except NeverWritesThroughALink, whose cases share the links
 * planted at its start.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "core/module/extract_archive.hpp"
#include "core/module/module_parts.hpp"
#include "core/module/test_archives.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::extract {
namespace {

using kelp::testing::Gzip;
using kelp::testing::PaxHeader;
using kelp::testing::TarEnd;
using kelp::testing::TarEntry;
using kelp::testing::TempDir;
using kelp::testing::Zip;
using kelp::testing::ZipItem;
using Tree = std::map<std::string, std::string>;

// An archive held in memory, readable forward and at any offset.
class MemoryReader final : public SeekableReader {
 public:
  explicit MemoryReader(std::string data) : data_(std::move(data)) {}
  errorx::Result<size_t> Read(void* buffer, size_t size) override {
    // Sequential reading is ReadAt at position_, which only Read moves. Reads at an offset can
    // therefore be mixed in without disturbing the forward stream.
    auto n = ReadAt(buffer, size, position_);
    if (n.ok()) position_ += *n;
    return n;
  }
  errorx::Result<size_t> ReadAt(void* buffer, size_t size, uint64_t offset) override {
    // An offset past the end is clamped to the end, so the read returns 0 bytes, meaning end of
    // data, and not an error. With 10 bytes of data, a read of 5 at offset 8 gives start 8 and n =
    // 2.
    const size_t start = std::min(data_.size(), static_cast<size_t>(offset));
    const size_t n = std::min(size, data_.size() - start);
    std::copy_n(data_.data() + start, n, static_cast<char*>(buffer));
    return n;
  }
  errorx::Result<uint64_t> Size() override { return data_.size(); }

 private:
  std::string data_;
  uint64_t position_ = 0;
};

// A reader whose length cannot be found.
class UnseekableReader final : public SeekableReader {
 public:
  // Both reads succeed with 0 bytes, so the one error this reader can produce is the one from
  // Size.
  errorx::Result<size_t> Read(void*, size_t) override { return size_t{0}; }
  errorx::Result<size_t> ReadAt(void*, size_t, uint64_t) override { return size_t{0}; }
  errorx::Result<uint64_t> Size() override { return errorx::Plainf("stat: broken"); }
};

std::string Mode(const std::filesystem::path& path) {
  // Zeroed first, so that a path lstat cannot read yields "0" instead of leftover stack bytes.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  char text[8];
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
  // regular file's 0100644 becomes "644". The longest result, "7777", fits the buffer with room to
  // spare.
  std::snprintf(text, sizeof text, "%o", st.st_mode & 07777);
  return text;
}

// Everything below root: "dir <mode>", "file <mode> <content>" or "link".
Tree TreeOf(const std::string& root) {
  Tree tree;
  std::error_code ec;
  // A missing root gives the same empty map as an empty directory. A test that must tell the two
  // apart has to ask Exists as well.
  if (!std::filesystem::exists(root, ec)) return tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = std::filesystem::relative(item.path(), root).string();
    // This test has to come first: is_directory follows links, so a link to a directory would
    // otherwise be listed as "dir". The iterator does not descend into such links by default, so
    // nothing behind them enters the map.
    if (item.is_symlink()) {
      tree[name] = "link";
    } else if (item.is_directory()) {
      tree[name] = "dir " + Mode(item.path());
    } else {
      tree[name] = "file " + Mode(item.path()) + " " + kelp::testing::ReadFile(item.path());
    }
  }
  return tree;
}

std::string RandomText(size_t size) {
  // The fixed seed gives the same text in every run. Random letters carry about 4.7 bits each, so
  // gzip can shrink them only to some 60 percent, and a large entry stays large in the compressed
  // stream too.
  std::mt19937 random(7);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>('a' + random() % 26);
  return text;
}

// Every test works in base/target; anything else in base is "outside".
class ArchiveTest : public ::testing::Test {
 protected:
  // The umask belongs to the whole process and would cut bits from the modes of new files: under
  // 022, a file created with 0777 comes out as 755. Clearing it lets the tables expect exact
  // modes, and TearDown restores the old value.
  void SetUp() override { old_umask_ = ::umask(0); }
  void TearDown() override { ::umask(old_umask_); }

  errorx::Status UnpackTarGzip(const std::string& gz) {
    MemoryReader reader(gz);
    return ExtractTarGzip(reader, target_);
  }
  errorx::Status UnpackZip(const std::string& zip) {
    MemoryReader reader(zip);
    return ExtractZip(reader, target_);
  }
  // What lies in base besides the target.
  Tree Outside() {
    Tree tree = TreeOf(base_.path());
    // The slash in the prefix matters: a stray sibling such as "target2" is still reported as
    // outside.
    std::erase_if(tree, [](const auto& item) { return item.first == "target" || item.first.starts_with("target/"); });
    return tree;
  }

  TempDir base_;
  // Initialized from base_, so it must stay declared after it. The fixture only composes this path
  // and does not create the directory, which lets tests check that an extractor made none.
  std::string target_ = base_ / "target";
  mode_t old_umask_ = 0;
};

TEST_F(ArchiveTest, TarGzipUnpacksEntriesBelowTheTarget) {
  const std::string big = RandomText(1 << 20);
  // A tar header's name field holds 100 bytes. This name has 123 and the next 133, and their last
  // element alone is too long for the field, so they can only travel in a pax header or a GNU
  // long-name entry.
  const std::string long_pax = "go/" + std::string(120, 'p');
  const std::string long_gnu = "go/" + std::string(130, 'g');
  struct Case {
    const char* why;
    std::string gz;
    // The complete tree, with directories the archive never names: "go/src/fmt/print.go" alone
    // brings in go/src and go/src/fmt at 755. Modes lose everything above 0777, so 06755 is
    // expected as 755 and 01777 as 777. In the hard link case, go/sub/hard keeps "a" although a
    // later entry replaces go/a, which shows that the two share no storage.
    Tree want;
  } cases[] = {
      {"nested files, directories made with 0755 whatever they record",
       Gzip(TarEntry("go/", '5', "", 0700) + TarEntry("go/bin/", '5', "", 0700) +
            TarEntry("go/bin/go", '0', "binary", 0755) + TarEntry("go/src/fmt/print.go", '0', "package fmt") +
            TarEnd()),
       {{"go", "dir 755"},
        {"go/bin", "dir 755"},
        {"go/bin/go", "file 755 binary"},
        {"go/src", "dir 755"},
        {"go/src/fmt", "dir 755"},
        {"go/src/fmt/print.go", "file 644 package fmt"}}},
      {"a file before its directory, parents 0755 not the file's bits",
       Gzip(TarEntry("go/a/b.txt", '0', "b", 0600) + TarEntry("go/a/", '5') + TarEnd()),
       {{"go", "dir 755"}, {"go/a", "dir 755"}, {"go/a/b.txt", "file 600 b"}}},
      {"absolute and dotted names stay below the target",
       Gzip(TarEntry("/etc/passwd", '0', "root") + TarEntry("./go/./x/../y", '0', "y") + TarEnd()),
       {{"etc", "dir 755"}, {"etc/passwd", "file 644 root"}, {"go", "dir 755"}, {"go/y", "file 644 y"}}},
      {"a symbolic link becomes an empty file, a hard link a copy of its file",
       Gzip(TarEntry("go/a", '0', "a") + TarEntry("go/link", '2', "", 0777, "/etc/passwd") +
            TarEntry("go/sub/hard", '1', "", 0600, "go/a") + TarEntry("go/a", '0', "replaced") + TarEnd()),
       {{"go", "dir 755"},
        {"go/a", "file 644 replaced"},
        {"go/link", "file 777 "},
        {"go/sub", "dir 755"},
        {"go/sub/hard", "file 600 a"}}},
      {"a hard link to a large file that is still being written copies all of it",
       Gzip(TarEntry("go/big", '0', big) + TarEntry("go/hard", '1', "", 0644, "./go/big") +
            TarEntry("go/again", '1', "", 0644, "go/hard") + TarEnd()),
       {{"go", "dir 755"},
        {"go/big", "file 644 " + big},
        {"go/hard", "file 644 " + big},
        {"go/again", "file 644 " + big}}},
      {"a global header is skipped, long names are merged",
       Gzip(PaxHeader('g', {"comment=release"}) + PaxHeader('x', {"path=" + long_pax}) +
            TarEntry("go/short", '0', "pax") + TarEntry("././@LongLink", 'L', long_gnu + '\0') +
            TarEntry("go/cut", '0', "gnu") + TarEnd()),
       {{"go", "dir 755"}, {long_pax, "file 644 pax"}, {long_gnu, "file 644 gnu"}}},
      {"setuid, setgid and sticky bits are dropped",
       Gzip(TarEntry("go/suid", '0', "s", 06755) + TarEntry("go/sticky", '0', "t", 01777) +
            TarEntry("go/ro", '0', "r", 0400) + TarEnd()),
       {{"go", "dir 755"}, {"go/suid", "file 755 s"}, {"go/sticky", "file 777 t"}, {"go/ro", "file 400 r"}}},
      {"a later entry replaces an earlier one",
       Gzip(TarEntry("go/x", '0', "the first and longer content") + TarEntry("go/x", '0', "second") + TarEnd()),
       {{"go", "dir 755"}, {"go/x", "file 644 second"}}},
      {"gzip members that follow one another",
       Gzip(TarEntry("go/a", '0', "a")) + Gzip(TarEntry("go/b", '0', "b") + TarEnd()),
       {{"go", "dir 755"}, {"go/a", "file 644 a"}, {"go/b", "file 644 b"}}},
      {"an archive without entries creates nothing, not even the target", Gzip(TarEnd()), {}},
      {"an empty stream is an archive without entries", Gzip(""), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(target_);
    const errorx::Status status = UnpackTarGzip(c.gz);
    ASSERT_TRUE(status.ok()) << status.error().Text();
    EXPECT_EQ(TreeOf(target_), c.want);
    // TreeOf returns an empty map for a missing target and for an empty one. This line demands
    // that an archive without entries does not even create the directory.
    EXPECT_EQ(c.want.empty(), !kelp::testing::Exists(target_));
    EXPECT_EQ(Outside(), Tree{});
  }
}

// More files and more data than may be in flight at once: everything still
// arrives whole, small files sharing blocks, a large one spanning many.
TEST_F(ArchiveTest, TarGzipUnpacksMoreThanTheBudgetHolds) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 400; ++i) files["go/small/" + std::to_string(i)] = "content " + std::to_string(i);
  files["go/big"] = RandomText(3 << 20);
  // Sizes run from 0 to 399 * 97 = 38703 bytes, about 7.7 million in all, so empty files, small
  // ones and ones of many kilobytes pass through the same run.
  for (int i = 0; i < 400; ++i) files["go/more/" + std::to_string(i)] = std::string(static_cast<size_t>(i) * 97, 'm');
  std::string tar;
  // The map is sorted by name, so the archive starts with go/big, goes on with go/more and ends
  // with go/small, whatever the order of the insertions above.
  for (const auto& [name, content] : files) tar += TarEntry(name, '0', content);
  const errorx::Status status = UnpackTarGzip(Gzip(tar + TarEnd()));
  ASSERT_TRUE(status.ok()) << status.error().Text();
  for (const auto& [name, content] : files) {
    // A plain comparison keeps a failure readable: it prints the name, where EXPECT_EQ would print
    // up to 3 MiB of content.
    if (kelp::testing::ReadFile(target_ + "/" + name) != content) ADD_FAILURE() << name << " differs";
  }
}

TEST_F(ArchiveTest, TarGzipStopsAtTheFirstBadEntry) {
  const std::string big = RandomText(1 << 20);
  const std::string whole = Gzip(TarEntry("go/small", '0', "small") + TarEntry("go/big", '0', big) + TarEnd());
  const std::string no_trailer_crc = [&] {
    std::string gz = whole;
    // A gzip stream ends in 8 bytes, the CRC-32 and then the length, so this flips one bit in the
    // first byte of the CRC. The compressed data before it stays intact.
    gz[gz.size() - 8] = static_cast<char>(gz[gz.size() - 8] ^ 1);
    return gz;
  }();
  const std::string ok = TarEntry("go/ok", '0', "ok");
  std::string bad_header = TarEntry("go/bad", '0', "bad");
  // A first digit of 7 can match no header. In the customary six octal digits it stands for at
  // least 7 * 32768 = 229376, while 512 bytes of at most 255 add up to no more than 130560.
  bad_header[148] = '7';  // the checksum field
  struct Case {
    const char* why;
    std::string gz;
    std::string want;
    // What must remain after the failure. Entries before the bad one stay on disk, since
    // extraction does not undo them.
    Tree tree;
    std::string partial = "";  // a file written in part, present whatever its content
  } cases[] = {
      {"a name that climbs out",
       Gzip(ok + TarEntry("../outside.txt", '0', "x") + TarEnd()),
       "handling file: ../outside.txt: refusing to write outside " + target_,
       {{"go", "dir 755"}, {"go/ok", "file 644 ok"}}},
      {"a name that climbs out further down",
       Gzip(TarEntry("go/../../escape", '0', "x") + TarEnd()),
       "handling file: go/../../escape: refusing to write outside " + target_,
       {}},
      {"a bad gzip header", "PK\x03\x04 certainly not gzip", "gzip: invalid header", {}},
      {"a stream cut short inside an entry",
       whole.substr(0, whole.size() / 2),
       "handling file: go/big: gzip: unexpected end of stream",
       {{"go", "dir 755"}, {"go/small", "file 644 small"}},
       "go/big"},
      {"a damaged tar header", Gzip(ok + bad_header + TarEnd()), "", {{"go", "dir 755"}, {"go/ok", "file 644 ok"}}},
      {"a file where a directory is needed",
       Gzip(TarEntry("go", '0', "file") + TarEntry("go/x", '0') + TarEnd()),
       "handling file: go/x: open " + target_ + "/go: Not a directory",
       {{"go", "file 644 file"}}},
      {"a hard link to a file the archive has not made",
       Gzip(ok + TarEntry("go/hard", '1', "", 0644, "go/missing") + TarEnd()),
       "handling file: go/hard: hard link to go/missing: open " + target_ + "/go/missing: No such file or directory",
       {{"go", "dir 755"}, {"go/ok", "file 644 ok"}}},
      {"a hard link to a file outside",
       Gzip(ok + TarEntry("go/hard", '1', "", 0644, "../../etc/passwd") + TarEnd()),
       "handling file: go/hard: hard link to ../../etc/passwd: not a file of the archive",
       {{"go", "dir 755"}, {"go/ok", "file 644 ok"}}},
      {"a hard link to itself",
       Gzip(ok + TarEntry("go/ok", '1', "", 0644, "go/ok") + TarEnd()),
       "handling file: go/ok: hard link to go/ok: not a file of the archive",
       {{"go", "dir 755"}, {"go/ok", "file 644 ok"}}},
      {"a directory entry where a file is",
       Gzip(TarEntry("go/a", '0', "a") + TarEntry("go/a/", '5') + TarEnd()),
       "handling file: go/a/: open " + target_ + "/go/a: Not a directory",
       {{"go", "dir 755"}, {"go/a", "file 644 a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(target_);
    const errorx::Status status = UnpackTarGzip(c.gz);
    ASSERT_FALSE(status.ok());
    // An empty want stands for an error raised while reading a header, before there is an entry to
    // name, so the "handling file" prefix must be absent.
    if (c.want.empty()) {
      // The tar reader's own words, unwrapped.
      EXPECT_EQ(status.error().Text().find("handling file"), std::string::npos) << status.error().Text();
    } else {
      EXPECT_EQ(status.error().Text(), c.want);
    }
    Tree tree = TreeOf(target_);
    if (!c.partial.empty()) {
      // erase returns 1 only if the file exists, so its presence is checked here, and its content,
      // which depends on how much arrived before the cut, is kept out of the comparison below.
      // Half of the stream ends inside go/big, as that entry makes up nearly all of it.
      EXPECT_EQ(tree.erase(c.partial), 1u);
    }
    EXPECT_EQ(tree, c.tree);
    EXPECT_EQ(Outside(), Tree{});
  }
  // The trailer is checked even though the tar reader needs no byte of it.
  const errorx::Status status = UnpackTarGzip(no_trailer_crc);
  ASSERT_FALSE(status.ok());
  // Only the end is compared, which leaves open whether an entry's name precedes the gzip error.
  EXPECT_TRUE(status.error().Text().ends_with("gzip: invalid checksum")) << status.error().Text();
}

// A decompression bomb stops at the first entry past a limit; the limits of
// a release (64 times the archive, 16 GiB, a million entries) are scaled
// down here so that the fixtures stay small.
TEST_F(ArchiveTest, ABombStopsAtTheLimit) {
  // Four MiB of zeros shrink to a few kilobytes, roughly a thousand to one, which is far beyond
  // the allowed factor of 64.
  const std::string zeros = Gzip(TarEntry("go/zeros", '0', std::string(4 << 20, '\0')) + TarEnd());
  const std::string many = [] {
    std::string tar;
    // Names go from go/0 to go/11, so with a limit of 10 the eleventh entry, go/10, is the one
    // that fails.
    for (int i = 0; i < 12; ++i) tar += TarEntry("go/" + std::to_string(i), '0', "x");
    return Gzip(tar + TarEnd());
  }();
  // Each link costs as much as the file it copies: go/a and go/b make 6000 bytes, below the 7000
  // allowed, and go/c would make 9000.
  const std::string links =
      Gzip(TarEntry("go/a", '0', std::string(3000, 'a')) + TarEntry("go/b", '1', "", 0644, "go/a") +
           TarEntry("go/c", '1', "", 0644, "go/a") + TarEnd());
  struct Case {
    const char* why;
    std::string gz;
    // Fields a row leaves out keep their defaults. A row that aims at one limit sets the others
    // high enough: an archive_size of 1 << 30 allows 64 GiB, so max_bytes is reached first.
    UnpackLimits limits;
    std::string want;
  } cases[] = {
      {"more than 64 times the bytes read, the size being unknown",
       zeros,
       {},
       "handling file: go/zeros: the archive unpacks to more than"},
      {"more than 64 times the announced size",
       zeros,
       {.archive_size = 5000},
       "handling file: go/zeros: the archive unpacks to more than 320000 bytes, 64 times its 5000 bytes"},
      {"more than the most bytes",
       zeros,
       {.archive_size = 1 << 30, .max_bytes = 1 << 20},
       "handling file: go/zeros: the archive unpacks to more than 1048576 bytes"},
      {"more than the most entries",
       many,
       {.max_entries = 10},
       "handling file: go/10: the archive holds more than 10 entries"},
      {"copies of hard links count",
       links,
       {.archive_size = 1 << 20, .max_bytes = 7000},
       "handling file: go/c: the archive unpacks to more than 7000 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(target_);
    MemoryReader reader(c.gz);
    const errorx::Status status = ExtractTarGzip(reader, target_, c.limits);
    ASSERT_FALSE(status.ok());
    // Only the start is compared, because in the first case the limit depends on the compressed
    // size and so on the compressor.
    EXPECT_TRUE(status.error().Text().starts_with(c.want)) << status.error().Text();
  }
  std::filesystem::remove_all(target_);
  MemoryReader reader(zeros);
  // The boundary itself is allowed: 65536 * 64 = 4194304, exactly the size of the file. The test
  // also fixes that only content counts, since the tar header and end blocks would push the sum
  // over the limit.
  const errorx::Status fits = ExtractTarGzip(reader, target_, {.archive_size = 1 << 16});
  EXPECT_TRUE(fits.ok()) << "4 MiB is 64 times 64 kiB: " << fits.error().Text();
}

// The zip reader is held to the same limits, its archive's own length
// standing in for an unknown size.
TEST_F(ArchiveTest, AZipBombStopsAtTheSameLimits) {
  const std::string zeros = Zip({{"go/zeros", ZipItem::kFile, std::string(4 << 20, '\0')}});
  std::vector<ZipItem> items;
  // Zip errors carry the entry's index, counted from 0. With a limit of 10, the first entry
  // refused is number 10, here also named go/10.
  for (int i = 0; i < 12; ++i) items.push_back({"go/" + std::to_string(i), ZipItem::kFile, "x"});
  struct Case {
    const char* why;
    std::string zip;
    UnpackLimits limits;
    std::string want;
  } cases[] = {
      {"more than 64 times its own length", zeros, {}, "handling file 0: go/zeros: the archive unpacks to more than"},
      {"more than 64 times the announced size",
       zeros,
       {.archive_size = 5000},
       "handling file 0: go/zeros: the archive unpacks to more than 320000 bytes, 64 times its 5000 bytes"},
      {"more than the most bytes",
       zeros,
       {.archive_size = 1 << 30, .max_bytes = 1 << 20},
       "handling file 0: go/zeros: the archive unpacks to more than 1048576 bytes"},
      {"more than the most entries",
       Zip(items),
       {.max_entries = 10},
       "handling file 10: go/10: the archive holds more than 10 entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(target_);
    MemoryReader reader(c.zip);
    const errorx::Status status = ExtractZip(reader, target_, c.limits);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().Text().starts_with(c.want)) << status.error().Text();
  }
  std::filesystem::remove_all(target_);
  MemoryReader reader(zeros);
  // The same inclusive boundary as for tar: 64 * 65536 bytes is exactly what go/zeros unpacks to.
  const errorx::Status fits = ExtractZip(reader, target_, {.archive_size = 1 << 16});
  EXPECT_TRUE(fits.ok()) << "4 MiB is 64 times 64 kiB: " << fits.error().Text();
}

TEST_F(ArchiveTest, NeverWritesThroughALink) {
  kelp::testing::WriteFile(base_ / "outside/secret", "secret");
  std::filesystem::create_directories(target_ + "/go");
  std::filesystem::create_symlink(base_ / "outside/secret", target_ + "/go/file-link");
  std::filesystem::create_symlink(base_ / "outside", target_ + "/go/dir-link");
  // Taken after the links are planted and before the first extraction, this is the state every
  // case must leave unchanged. A write through either link would show up as a changed secret or a
  // new file.
  const Tree outside = Outside();
  // The link entry go/made is unpacked as a regular file, so the next entry, which needs it as a
  // directory, fails here instead of landing in outside.
  const std::string made_outside = "open " + target_ + "/go/made: Not a directory";
  struct Case {
    const char* why;
    std::string archive;
    bool zip;
    std::string want;
  } cases[] = {
      {"a file over an existing link replaces the link", Gzip(TarEntry("go/file-link", '0', "new") + TarEnd()), false,
       ""},
      {"a directory that is a link is refused", Gzip(TarEntry("go/dir-link/x", '0', "x") + TarEnd()), false,
       "handling file: go/dir-link/x: open " + target_ + "/go/dir-link: is a symbolic link"},
      {"a link entry does not become a way out",
       Gzip(TarEntry("go/made", '2', "", 0777, base_ / "outside") + TarEntry("go/made/x", '0', "x") + TarEnd()), false,
       "handling file: go/made/x: " + made_outside},
      {"nor does a zip's",
       Zip({{"go/made", ZipItem::kSymlink, base_ / "outside", 0777}, {"go/made/x", ZipItem::kFile, "x"}}), true,
       "handling file 1: go/made/x: " + made_outside},
      {"nor a zip's directory that is a link", Zip({{"go/dir-link/x", ZipItem::kFile, "x"}}), true,
       "handling file 0: go/dir-link/x: open " + target_ + "/go/dir-link: is a symbolic link"},
  };
  // The target is not removed between cases, because later ones need dir-link. Both archives that
  // make go/made can run in turn, since the second replaces the file left by the first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const errorx::Status status = c.zip ? UnpackZip(c.archive) : UnpackTarGzip(c.archive);
    // Success is mapped to an empty text, so the one row expected to succeed uses the same
    // comparison as the failures.
    EXPECT_EQ(status.ok() ? "" : status.error().Text(), c.want);
    EXPECT_EQ(Outside(), outside);
  }
  // Only the first case names file-link. It must now be a regular file with the new content, while
  // the loop has shown that the secret it pointed to is untouched.
  EXPECT_EQ(TreeOf(target_ + "/go")["file-link"], "file 644 new");
}

TEST_F(ArchiveTest, ZipUnpacksEntriesBelowTheTarget) {
  struct Case {
    const char* why;
    std::string zip;
    // File modes come from the archive, cut to 0777, while directories are 755 even where the
    // entry says 0700. A zip keeps a link's target as the entry's data, so the file made from a
    // link holds that text, where the tar counterpart is empty.
    Tree want;
  } cases[] = {
      {"files before their directories",
       Zip({{"go/bin/go.exe", ZipItem::kFile, "binary", 0755},
            {"go/src/a.go", ZipItem::kFile, "package a", 0640},
            {"go/", ZipItem::kDir, "", 0700},
            {"go/bin/", ZipItem::kDir, "", 0755}}),
       {{"go", "dir 755"},
        {"go/bin", "dir 755"},
        {"go/bin/go.exe", "file 755 binary"},
        {"go/src", "dir 755"},
        {"go/src/a.go", "file 640 package a"}}},
      {"a symbolic link holds its target's text",
       Zip({{"go/link", ZipItem::kSymlink, "../elsewhere", 0777}}),
       {{"go", "dir 755"}, {"go/link", "file 777 ../elsewhere"}}},
      {"an absolute name and special bits",
       Zip({{"/abs/x", ZipItem::kFile, "x", 04755}}),
       {{"abs", "dir 755"}, {"abs/x", "file 755 x"}}},
      {"an archive without entries creates nothing", Zip({}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(target_);
    const errorx::Status status = UnpackZip(c.zip);
    ASSERT_TRUE(status.ok()) << status.error().Text();
    EXPECT_EQ(TreeOf(target_), c.want);
    EXPECT_EQ(Outside(), Tree{});
  }
}

TEST_F(ArchiveTest, ZipStopsAtTheFirstBadEntry) {
  const std::string content = "content of b that the damage will hit";
  std::string bad_crc =
      Zip({{"go/a.txt", ZipItem::kFile, "a", 0644}, {"go/b.txt", ZipItem::kFile, content, 0644}}, true);
  // Finding the text in the archive works only while the entry is stored uncompressed. Offset 3 is
  // the "t" of "content", hence "conXent" in the expected tree, and the recorded CRC-32 no longer
  // fits.
  bad_crc[bad_crc.find(content) + 3] = 'X';
  // The record that ends a zip and locates its directory takes at least 22 bytes, so a cut of 10
  // breaks it and no entry can be found.
  const std::string whole = Zip({{"go/a.txt", ZipItem::kFile, "a", 0644}});
  struct Case {
    const char* why;
    std::string zip;
    std::string want_prefix;
    Tree tree;
  } cases[] = {
      {"a CRC-32 mismatch keeps what came before and the damaged file",
       bad_crc,
       "handling file 1: go/b.txt: ",
       {{"go", "dir 755"}, {"go/a.txt", "file 644 a"}, {"go/b.txt", "file 644 conXent of b that the damage will hit"}}},
      {"a truncated archive is refused before anything is written", whole.substr(0, whole.size() - 10), "", {}},
      {"not a zip archive at all", std::string(200, 'z'), "", {}},
      {"a name that climbs out",
       Zip({{"go/ok", ZipItem::kFile, "ok", 0644}, {"../evil", ZipItem::kFile, "x", 0644}}),
       "handling file 1: ../evil: refusing to write outside " + target_,
       {{"go", "dir 755"}, {"go/ok", "file 644 ok"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(target_);
    const errorx::Status status = UnpackZip(c.zip);
    ASSERT_FALSE(status.ok());
    const std::string text = status.error().Text();
    // An empty prefix marks archives refused before their first entry, so the error must not name
    // one.
    if (c.want_prefix.empty()) {
      EXPECT_EQ(text.find("handling file"), std::string::npos) << text;
    } else {
      EXPECT_TRUE(text.starts_with(c.want_prefix)) << text;
    }
    // The damaged file is expected in full: a CRC-32 covers the whole content, so the mismatch
    // shows only after the last byte.
    EXPECT_EQ(TreeOf(target_), c.tree);
    EXPECT_EQ(Outside(), Tree{});
  }
}

TEST_F(ArchiveTest, ZipNeedsItsLength) {
  UnseekableReader reader;
  const errorx::Status status = ExtractZip(reader, target_);
  ASSERT_FALSE(status.ok());
  // A zip is read from the directory at its end, so the length is needed before anything else. The
  // reader's own error must come through behind the step that failed.
  EXPECT_EQ(status.error().Text(), "determining stream size: stat: broken");
  EXPECT_FALSE(kelp::testing::Exists(target_));
}

// The module's entry: the path picks the format, a tar.gz is read from the
// descriptor's current position.
TEST_F(ArchiveTest, ModuleEntryChoosesTheFormatByPath) {
  const std::string tar = TarEntry("go/bin/go", '0', "tar", 0755) + TarEnd();
  struct Case {
    std::string name;
    std::string bytes;
    // Where the descriptor stands when it is handed over. "leading bytes" is 13 characters long,
    // so the first case starts exactly at the gzip header, and reading from 0 would meet an
    // invalid one.
    off_t start;
    std::string want_error;
    std::string want_content;
  } cases[] = {
      {"go1.22.3.linux-amd64.tar.gz", "leading bytes" + Gzip(tar), 13, "", "tar"},
      {"go1.22.3.windows-amd64.zip", Zip({{"go/bin/go", ZipItem::kFile, "zip", 0755}}), 0, "", "zip"},
      {"go1.22.3.linux-amd64.tgz", Gzip(tar), 0, "unsupported archive format: .tgz", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(target_);
    const std::string path = base_ / c.name;
    kelp::testing::WriteFile(path, c.bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, c.start, SEEK_SET), c.start);
    // Must start as null: on success the check below expects it to be null still, which it reads
    // as an empty text.
    char* error = nullptr;
    const int status = kelp::net_module::ExtractArchive(fd, path.c_str(), target_.c_str(), 0, &error);
    ::close(fd);
    EXPECT_EQ(status != 0, !c.want_error.empty());
    EXPECT_EQ(error != nullptr ? std::string(error) : "", c.want_error);
    // The message is malloc'ed by the module and belongs to the caller. Freeing null after a
    // success does nothing.
    std::free(error);
    EXPECT_EQ(kelp::testing::ReadFile(target_ + "/go/bin/go"), c.want_content);
  }
}

}  // namespace
}  // namespace kelp::extract
