/*
 * Builds archives in memory, reads them with ReadZip and checks what the visitor saw. StringSource
 * serves the archive's bytes, and Collector records the members that reach it, so order, count,
 * kind, mode and content can be compared after the call. The kind and damage tests patch header
 * bytes at fixed offsets from the signatures that Central and End look for, so those offsets must
 * match the ZIP layout. Each read gets a new Collector, since it never clears what it has
 * gathered.
 */
#include "core/module/zip_reader.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/module/test_archives.hpp"

namespace kelp::zip {
namespace {

using kelp::testing::Zip;
using kelp::testing::ZipItem;

class StringSource final : public ZipSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  errorx::Status ReadAt(void* buffer, size_t size, uint64_t offset) override {
    // Testing the offset first keeps the subtraction from wrapping, where a sum of offset and size
    // could overflow. With 10 bytes held, 4 at offset 6 pass, 5 fail, and 0 at offset 10 are
    // allowed.
    if (offset > bytes_.size() || bytes_.size() - offset < size) return errorx::Plainf("read past the end");
    std::memcpy(buffer, bytes_.data() + offset, size);
    return {};
  }

 private:
  std::string bytes_;
};

struct Seen {
  std::string name;
  MemberKind kind;
  uint32_t mode;
  std::string content;
};

// Takes every member's content, or fails at member `fail_at`.
class Collector final : public MemberVisitor {
 public:
  // The default is an index no archive here reaches, so the visitor then never fails by itself.
  explicit Collector(size_t fail_at = SIZE_MAX) : fail_at_(fail_at) {}
  errorx::Status Visit(size_t index, const Member& member, MemberContent& content) override {
    if (index == fail_at_) return errorx::Plainf("visitor stops at %zu", index);
    // Recorded before any content is read, so a member whose data proves damaged still counts:
    // such cases in DamageIsRefused expect two visited members, not one.
    Seen& seen = members.emplace_back(Seen{member.name, member.kind, member.mode, {}});
    for (;;) {
      auto chunk = content.Next();
      // The name put on here is the leading "b: " that the damage cases expect of a member's own
      // errors.
      if (!chunk.ok()) return chunk.error().Wrap(member.name);
      // A null chunk marks the end of the content; an empty member may give it at once and keeps
      // an empty string.
      if (*chunk == nullptr) return {};
      seen.content.append(reinterpret_cast<const char*>((*chunk)->data), (*chunk)->size);
    }
  }
  bool Stopped() const override { return false; }

  std::vector<Seen> members;

 private:
  size_t fail_at_;
};

// The standard fixes the output of mt19937, so the same size and seed give the same text on every
// run. The modulus must equal the number of characters in the alphabet.
std::string Text(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(size, '\0');
  // Words from a small alphabet: compressible, yet never all the same.
  for (char& c : text) c = "abcdefgh \n"[random() % 10];
  return text;
}

// The casts to uint8_t matter where char is signed: a low byte of 0x80 would otherwise extend to
// 0xff80 and spoil the high byte. Bytes 34 12 (hex) give 0x1234.
uint16_t Le16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}
// Overwrites in place, so the archive keeps its length and offsets found before the patch still
// hold after it.
void Put16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>(value >> 8);
}
void Put32(std::string& bytes, size_t at, uint32_t value) {
  // The shift binds tighter than the mask, so each step takes one byte, lowest first: 0x12345678
  // is written as 78 56 34 12.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}
// The first directory header, searched from the front, while End searches from the back. Text has
// no capital P, so stored content made by it cannot be mistaken for a signature.
size_t Central(const std::string& zip) { return zip.find("PK\x01\x02"); }
size_t End(const std::string& zip) { return zip.rfind("PK\x05\x06"); }

// Many members, small ones and ones of several chunks, stored and deflated,
// come out whole and in archive order whatever the number of threads.
TEST(ZipReader, MembersComeInArchiveOrderOnAnyNumberOfThreads) {
  for (const bool stored : {false, true}) {
    std::vector<ZipItem> items = {{"go/", ZipItem::kDir, "", 0755}, {"go/empty", ZipItem::kFile, "", 0600}};
    for (unsigned i = 0; i < 200; ++i) {
      // Members 7, 57, 107 and 157 are just over 1 MiB; the others grow from 0 to 7363 bytes, so
      // quick and slow members are mixed and threads may finish out of order.
      const size_t size = i % 50 == 7 ? (1u << 20) + i : i * 37;
      items.push_back({"go/f" + std::to_string(i), ZipItem::kFile, Text(size, i), i % 2 ? 0755u : 0644u});
    }
    items.push_back({"go/link", ZipItem::kSymlink, "f1", 0777});
    const std::string zip = Zip(items, stored);
    for (const unsigned threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, stored " + std::to_string(stored));
      StringSource source(zip);
      Collector collector;
      const errorx::Status status = ReadZip(source, collector, threads);
      ASSERT_TRUE(status.ok()) << status.error().Text();
      // Must stop the test on a mismatch, as the loop below indexes both vectors by the same
      // count.
      ASSERT_EQ(collector.members.size(), items.size());
      for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(collector.members[i].name, items[i].name);
        EXPECT_EQ(collector.members[i].content, items[i].type == ZipItem::kDir ? "" : items[i].content);
        EXPECT_EQ(collector.members[i].mode, static_cast<uint32_t>(items[i].mode));
      }
      EXPECT_EQ(collector.members.front().kind, MemberKind::kDir);
      EXPECT_EQ(collector.members.back().kind, MemberKind::kSymlink);
    }
  }
}

// Limits far below the archive's size: the directory read in pieces smaller
// than one header, names longer than a piece, members of exactly a chunk,
// one byte either side of it and of many chunks, and a window that holds a
// few chunks or none (the member being taken still moves on).
TEST(ZipReader, AnArchiveLargerThanTheWindowComesOutWhole) {
  // Smaller than the 46 fixed bytes of a directory header, so even one header spans two pieces.
  constexpr size_t kChunk = 40;
  std::vector<ZipItem> items = {{"d/", ZipItem::kDir, "", 0755}};
  for (const size_t size : {size_t{0}, size_t{1}, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk, 50 * kChunk + 7})
    items.push_back({"d/" + std::to_string(size), ZipItem::kFile, Text(size, static_cast<unsigned>(size))});
  // The name is 122 bytes long with its "d/", so it spreads over at least four pieces of 40.
  items.push_back({"d/" + std::string(3 * kChunk, 'n'), ZipItem::kFile, Text(kChunk, 9)});
  for (unsigned i = 0; i < 30; ++i) items.push_back({"d/s" + std::to_string(i), ZipItem::kFile, Text(i * 11, i)});
  // The first two windows are 123 bytes, room for three chunks of 40; the zero windows hold none,
  // and the last limit also cuts everything into single bytes.
  const ReadLimits limits[] = {
      {.threads = 1, .window = 3 * (kChunk + 1), .chunk = kChunk},
      {.threads = 4, .window = 3 * (kChunk + 1), .chunk = kChunk, .whole_buffers = true},
      {.threads = 2, .window = 0, .chunk = kChunk},
      {.threads = 3, .window = 0, .chunk = 1, .whole_buffers = true},
  };
  for (const bool stored : {false, true}) {
    const std::string zip = Zip(items, stored);
    for (const ReadLimits& limit : limits) {
      SCOPED_TRACE(std::to_string(limit.threads) + " threads, window " + std::to_string(limit.window) + ", chunk " +
                   std::to_string(limit.chunk) + ", stored " + std::to_string(stored));
      StringSource source(zip);
      Collector collector;
      const errorx::Status status = ReadZip(source, collector, limit);
      ASSERT_TRUE(status.ok()) << status.error().Text();
      ASSERT_EQ(collector.members.size(), items.size());
      for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(collector.members[i].name, items[i].name);
        EXPECT_EQ(collector.members[i].content, items[i].content) << items[i].name;
      }
    }
  }
}

// What a member is comes from its name and the attributes of the system
// that made the archive: another system's directory bit means nothing.
TEST(ZipReader, KindsComeFromTheSystemThatMadeTheArchive) {
  // The high byte names the system that made the entry (0, 3 and 10 here), the low byte the format
  // version, which is the same 20 in all three.
  constexpr uint16_t kDos = 0x0014, kUnix = 0x0314, kNtfs = 0x0a14;
  // In `external` a Unix mode sits in the upper 16 bits, hence the shifts, and MS-DOS attributes
  // in the low byte, where 0x10 marks a directory. The expected mode has no file type bits:
  // 0100750 becomes 0750. Without a Unix mode, files get 0644 and directories 0755.
  struct Case {
    const char* why;
    std::string name;
    uint16_t made_by;
    uint32_t external;
    MemberKind kind;
    uint32_t mode;
  } cases[] = {
      {"a Unix file", "a", kUnix, 0100750u << 16, MemberKind::kFile, 0750},
      {"a Unix link", "a", kUnix, 0120777u << 16, MemberKind::kSymlink, 0777},
      {"a Unix directory", "a", kUnix, 040700u << 16, MemberKind::kDir, 0700},
      {"a Unix special file is a file", "a", kUnix, 010644u << 16, MemberKind::kFile, 0644},
      {"no Unix mode, only a directory bit", "a", kUnix, 0x10, MemberKind::kFile, 0644},
      {"an MS-DOS directory", "a/", kDos, 0x11, MemberKind::kDir, 0755},
      {"an MS-DOS file", "a", kDos, 0x20, MemberKind::kFile, 0644},
      {"another system's directory bit", "a", kNtfs, 0x10, MemberKind::kFile, 0644},
      {"a trailing slash on any system", "a/", kNtfs, 0, MemberKind::kDir, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Every entry is built as an empty file, so the kind found can come only from the name and the
    // two fields patched next.
    std::string zip = Zip({{c.name, ZipItem::kFile, ""}});
    Put16(zip, Central(zip) + 4, c.made_by);
    Put32(zip, Central(zip) + 38, c.external);
    StringSource source(zip);
    Collector collector;
    const errorx::Status status = ReadZip(source, collector, 1);
    ASSERT_TRUE(status.ok()) << status.error().Text();
    ASSERT_EQ(collector.members.size(), 1u);
    EXPECT_EQ(collector.members[0].kind, c.kind);
    EXPECT_EQ(collector.members[0].mode, c.mode);
  }
}

TEST(ZipReader, AVisitorErrorStopsEveryThread) {
  std::vector<ZipItem> items;
  for (unsigned i = 0; i < 100; ++i) items.push_back({"f" + std::to_string(i), ZipItem::kFile, Text(300000, i)});
  StringSource source(Zip(items));
  Collector collector(3);
  const errorx::Status status = ReadZip(source, collector, 4);
  ASSERT_FALSE(status.ok());
  // An exact match, unlike the prefixes in DamageIsRefused: the visitor's error must come back
  // with nothing added.
  EXPECT_EQ(status.error().Text(), "visitor stops at 3");
  // Members 0, 1 and 2 were recorded; the failing visit returns before it adds its own.
  EXPECT_EQ(collector.members.size(), 3u);
}

// Damage that the directory shows is refused before any member is visited;
// damage to one member is that member's error, once the ones before it and
// the member itself have reached the visitor.
TEST(ZipReader, DamageIsRefused) {
  const std::string content = Text(5000, 1);
  const std::string zip = Zip({{"a", ZipItem::kFile, "first"}, {"b", ZipItem::kFile, content}});
  const std::string stored = Zip({{"a", ZipItem::kFile, "first"}, {"b", ZipItem::kFile, content}}, true);
  // Starting 4 bytes past the first signature skips it and finds the directory header of "b",
  // which most patches below change.
  const size_t second = zip.find("PK\x01\x02", Central(zip) + 4);
  // `want` is only the beginning of the error text. `visited` is 0 when the directory itself is
  // refused and 2 when the fault shows only on reading "b".
  struct Case {
    const char* why;
    std::string zip;
    std::string want;
    size_t visited;
  };
  std::vector<Case> cases;
  cases.push_back({"no end record", zip.substr(0, End(zip)), "zip: no end of central directory record", 0});
  cases.push_back({"too short for an end record", "PK\x05\x06", "zip: no end of central directory record", 0});
  std::string comment = zip;
  Put16(comment, End(zip) + 20, 1);
  cases.push_back({"a comment past the end", comment, "zip: the end record's comment runs past the archive", 0});
  std::string count = zip;
  // The end record holds the count twice, for this disk and in total. Both change together, so
  // that the two still agree and only the directory contradicts them.
  Put16(count, End(zip) + 8, 3);
  Put16(count, End(zip) + 10, 3);
  cases.push_back({"more entries counted than held", count, "zip: the end record counts more entries than", 0});
  std::string fewer = zip;
  Put16(fewer, End(zip) + 8, 1);
  Put16(fewer, End(zip) + 10, 1);
  cases.push_back(
      {"fewer entries counted than held", fewer, "zip: the end record counts 1 entries, the directory holds more", 0});
  std::string disks = zip;
  Put16(disks, End(zip) + 4, 1);
  cases.push_back({"several disks", disks, "zip: archives on several disks are not supported", 0});
  std::string outside = zip;
  Put32(outside, End(zip) + 16, static_cast<uint32_t>(zip.size()));
  cases.push_back({"a directory beyond the archive", outside, "zip: the central directory lies outside", 0});
  // The seven added bytes move the end record, while the directory's recorded offset and size
  // still lead to the old place.
  cases.push_back({"bytes between the directory and its end record",
                   zip.substr(0, End(zip)) + "prefix?" + zip.substr(End(zip)),
                   "zip: the central directory does not end where its end record starts", 0});
  std::string encrypted = zip;
  // Bit 0 of the flags marks encryption; the other flags are kept as they were.
  Put16(encrypted, second + 8, Le16(zip, second + 8) | 1);
  cases.push_back({"an encrypted entry", encrypted, "zip: b: encrypted entries are not supported", 0});
  std::string dos_dir = zip;
  Put16(dos_dir, second + 4, 0x0014);
  Put32(dos_dir, second + 38, 0x11);
  cases.push_back(
      {"an MS-DOS directory named as a file", dos_dir, "zip: b: an MS-DOS directory whose name does not end in /", 0});
  std::string method = zip;
  Put16(method, second + 10, 12);
  cases.push_back({"bzip2", method, "zip: b: compression method 12 is not supported", 0});
  std::string longer = zip;
  Put32(longer, second + 24, static_cast<uint32_t>(content.size() - 1));
  cases.push_back({"more data than recorded", longer, "b: unpacks to more than the 4999 bytes recorded", 2});
  std::string shorter = zip;
  Put32(shorter, second + 24, static_cast<uint32_t>(content.size() + 1));
  cases.push_back({"less data than recorded", shorter, "b: unpacks to 5000 bytes, not the 5001 recorded", 2});
  std::string crc = stored;
  // Flipping a bit in stored data changes neither lengths nor structure, so only the checksum can
  // tell. In a deflated archive the plain text could not be found to patch.
  crc[crc.find(content) + 10] ^= 1;
  cases.push_back({"a CRC-32 mismatch", crc, "b: CRC-32 mismatch", 2});
  std::string header = zip;
  // Offset 1 points inside the first local header, where no signature starts.
  Put32(header, second + 42, 1);
  cases.push_back({"a local header that is not one", header, "b: damaged local header", 2});
  std::string renamed = zip;
  // The search from 4 passes the local header at the start of the archive; the name begins 30
  // bytes into the next one. The directory still says "b".
  renamed[zip.find("PK\x03\x04", 4) + 30] = 'c';
  cases.push_back({"a local header naming another file", renamed, "b: the local header names another file", 2});
  std::string remethod = zip;
  Put16(remethod, zip.find("PK\x03\x04", 4) + 8, 0);
  cases.push_back({"a local header naming another method", remethod, "b: the local header names another method", 2});
  std::string cut = zip;
  // Even a size equal to the whole archive is too much, as the data starts after a local header.
  Put32(cut, second + 20, static_cast<uint32_t>(zip.size()));
  cases.push_back({"data that runs past the archive", cut, "b: its data lies outside the archive", 2});
  std::string deflate = zip;
  const size_t local = zip.find("PK\x03\x04", 4);
  // The data follows 30 fixed bytes, the name and the extra field, whose lengths are read from the
  // local header because the directory's may differ.
  const size_t data = local + 30 + Le16(zip, local + 26) + Le16(zip, local + 28);
  // The low three bits of 0xff announce a final block of type 3, which deflate reserves, so
  // decoding fails at the first block.
  std::memset(deflate.data() + data, 0xff, 8);
  cases.push_back({"damaged deflate data", deflate, "b: damaged deflate data", 2});
  // Read whole, and through pieces smaller than a directory header.
  for (const ReadLimits& limits : {ReadLimits{.threads = 2}, ReadLimits{.threads = 2, .window = 64, .chunk = 20}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.why) + ", chunk " + std::to_string(limits.chunk));
      StringSource source(c.zip);
      Collector collector;
      const errorx::Status status = ReadZip(source, collector, limits);
      ASSERT_FALSE(status.ok());
      EXPECT_TRUE(status.error().Text().starts_with(c.want)) << status.error().Text();
      EXPECT_EQ(collector.members.size(), c.visited);
    }
  }
}

}  // namespace
}  // namespace kelp::zip
