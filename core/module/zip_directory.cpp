#include "core/module/zip_directory.hpp"

#include <algorithm>
#include <cstring>

namespace kelp::zip {

using errorx::Plainf;
using errorx::Result;

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kLocator64Signature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kLocator64Size = 20;
constexpr size_t kEnd64Size = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kMaxComment = 0xffff;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint8_t kDosHost = 0;
constexpr uint8_t kUnixHost = 3;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

struct EndRecord {
  uint64_t entries = 0;
  uint64_t directory_size = 0;
  uint64_t directory_offset = 0;
  uint64_t position = 0;  // where the record (or its zip64 form) starts
};

// The last end record, as libarchive and Python's zipfile take it; one whose
// comment runs past the archive is refused rather than passed over for an
// earlier one, which they would not read.
Result<EndRecord> FindEnd(ZipSource& source) {
  const uint64_t size = source.Size();
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(size, kEndSize + kMaxComment));
  if (tail < kEndSize) return Plainf("zip: no end of central directory record");
  std::vector<uint8_t> bytes(tail);
  if (auto read = source.ReadAt(bytes.data(), tail, size - tail); !read.ok()) return read.error();
  for (size_t at = tail - kEndSize + 1; at-- > 0;) {
    const uint8_t* p = bytes.data() + at;
    if (Le32(p) != kEndSignature) continue;
    if (at + kEndSize + Le16(p + 20) > tail) return Plainf("zip: the end record's comment runs past the archive");
    if (Le16(p + 4) != 0 || Le16(p + 6) != 0 || Le16(p + 8) != Le16(p + 10))
      return Plainf("zip: archives on several disks are not supported");
    return EndRecord{Le16(p + 10), Le32(p + 12), Le32(p + 16), size - tail + at};
  }
  return Plainf("zip: no end of central directory record");
}

// A zip64 end record, found through the locator just before the end record,
// replaces the end record's fields.
Result<EndRecord> ReadEnd64(ZipSource& source, EndRecord end) {
  if (end.position < kLocator64Size) return end;
  uint8_t locator[kLocator64Size];
  if (auto read = source.ReadAt(locator, sizeof locator, end.position - kLocator64Size); !read.ok())
    return read.error();
  if (Le32(locator) != kLocator64Signature) return end;
  const uint64_t offset = Le64(locator + 8);
  if (offset > end.position - kLocator64Size || end.position - kLocator64Size - offset < kEnd64Size)
    return Plainf("zip: the zip64 end record lies outside the archive");
  uint8_t record[kEnd64Size];
  if (auto read = source.ReadAt(record, sizeof record, offset); !read.ok()) return read.error();
  if (Le32(record) != kEnd64Signature) return Plainf("zip: no zip64 end record where its locator points");
  if (Le32(record + 16) != 0 || Le32(record + 20) != 0 || Le64(record + 24) != Le64(record + 32))
    return Plainf("zip: archives on several disks are not supported");
  return EndRecord{Le64(record + 32), Le64(record + 40), Le64(record + 48), offset};
}

// Replaces the fields that hold 0xffffffff with the zip64 extra field's.
bool ApplyZip64(const uint8_t* extra, size_t length, Member& member, bool size64, bool compressed64, bool offset64) {
  while (length >= 4) {
    const uint16_t id = Le16(extra);
    const size_t field = Le16(extra + 2);
    if (field > length - 4) return false;
    if (id == kZip64Extra) {
      const uint8_t* p = extra + 4;
      const size_t need = 8 * (size64 + compressed64 + offset64);
      if (field < need) return false;
      if (size64) member.size = Le64(p), p += 8;
      if (compressed64) member.compressed_size = Le64(p), p += 8;
      if (offset64) member.header_offset = Le64(p);
      return true;
    }
    extra += 4 + field;
    length -= 4 + field;
  }
  return !(size64 || compressed64 || offset64);
}

// A member is a directory when its name ends in "/" or Unix's st_mode says
// so. Only the attributes of the system the archive names count: st_mode
// from Unix, the directory bit from MS-DOS; another system's bits mean
// nothing here. An MS-DOS directory by its bit alone is refused: libarchive
// makes it a directory, or a file where the read-only bit is set too, and
// zipfile a file.
bool SetKind(Member& member, uint16_t made_by, uint32_t external) {
  const uint32_t unix_mode = made_by >> 8 == kUnixHost ? external >> 16 : 0;
  const uint32_t type = unix_mode & 0170000;
  const bool slash = member.name.ends_with('/');
  if (!slash && made_by >> 8 == kDosHost && (external & 0x10) != 0) return false;
  const bool dir = slash || type == 0040000;
  member.kind = dir ? MemberKind::kDir : type == 0120000 ? MemberKind::kSymlink : MemberKind::kFile;
  member.mode = unix_mode != 0 ? unix_mode & 07777 : dir ? 0755 : 0644;
  return true;
}

// One central directory header at `p`, with `left` bytes of the directory
// from there; sets `used` to the header's length.
Result<Member> ReadMember(const uint8_t* p, size_t left, size_t& used) {
  if (left < kCentralSize || Le32(p) != kCentralSignature) return Plainf("zip: damaged central directory");
  const size_t name_length = Le16(p + 28);
  const size_t extra_length = Le16(p + 30);
  used = kCentralSize + name_length + extra_length + Le16(p + 32);
  if (used > left) return Plainf("zip: damaged central directory");
  Member member;
  member.name.assign(reinterpret_cast<const char*>(p + kCentralSize), name_length);
  const uint16_t flags = Le16(p + 8);
  member.method = Le16(p + 10);
  member.crc32 = Le32(p + 16);
  member.compressed_size = Le32(p + 20);
  member.size = Le32(p + 24);
  member.header_offset = Le32(p + 42);
  if (!ApplyZip64(p + kCentralSize + name_length, extra_length, member, member.size == 0xffffffff,
                  member.compressed_size == 0xffffffff, member.header_offset == 0xffffffff))
    return Plainf("zip: %s: damaged zip64 extra field", member.name.c_str());
  if ((flags & 0x1) != 0) return Plainf("zip: %s: encrypted entries are not supported", member.name.c_str());
  if (member.method != 0 && member.method != 8)
    return Plainf("zip: %s: compression method %u is not supported", member.name.c_str(), member.method);
  if (member.method == 0 && member.size != member.compressed_size)
    return Plainf("zip: %s: a stored entry whose sizes differ", member.name.c_str());
  if (!SetKind(member, Le16(p + 4), Le32(p + 38)))
    return Plainf("zip: %s: an MS-DOS directory whose name does not end in /", member.name.c_str());
  return member;
}

}  // namespace

Result<std::vector<Member>> ReadDirectory(ZipSource& source, size_t window) {
  KELP_TRY_ASSIGN(found, FindEnd(source));
  KELP_TRY_ASSIGN(end, ReadEnd64(source, *found));
  if (end->directory_offset > end->position || end->directory_size > end->position - end->directory_offset)
    return Plainf("zip: the central directory lies outside the archive");
  // Other readers take bytes between the two for a prefix that moves every
  // offset; kelp reads no such archive rather than another one.
  if (end->directory_offset + end->directory_size != end->position)
    return Plainf("zip: the central directory does not end where its end record starts");
  // Every header takes at least its fixed part, which bounds the count.
  if (end->entries > end->directory_size / kCentralSize)
    return Plainf("zip: the end record counts more entries than the directory holds");
  // The directory is read through a window (a header longer than it gets a
  // buffer of its own length), so its size costs no memory.
  const uint64_t stop = end->directory_offset + end->directory_size;
  std::vector<uint8_t> buffer(
      static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(window, 1), end->directory_size)));
  uint64_t next = end->directory_offset;  // the first byte not yet read
  size_t begin = 0, filled = 0;           // buffer[begin, filled) is unparsed
  // At least `need` unparsed bytes where the directory holds them.
  auto ensure = [&](size_t need) -> Result<size_t> {
    if (filled - begin >= need || next == stop) return filled - begin;
    std::memmove(buffer.data(), buffer.data() + begin, filled - begin);
    filled -= begin;
    begin = 0;
    if (need > buffer.size()) buffer.resize(need);
    const size_t take = static_cast<size_t>(std::min<uint64_t>(buffer.size() - filled, stop - next));
    if (auto read = source.ReadAt(buffer.data() + filled, take, next); !read.ok()) return read.error();
    filled += take;
    next += take;
    return filled - begin;
  };
  std::vector<Member> members;
  members.reserve(static_cast<size_t>(end->entries));
  uint64_t at = 0;
  while (at < end->directory_size && members.size() < end->entries) {
    KELP_TRY_ASSIGN(fixed, ensure(kCentralSize));
    size_t length = kCentralSize;
    if (*fixed >= kCentralSize) {
      const uint8_t* p = buffer.data() + begin;
      length += size_t{Le16(p + 28)} + Le16(p + 30) + Le16(p + 32);
    }
    KELP_TRY_ASSIGN(held, ensure(length));
    size_t used = 0;
    KELP_TRY_ASSIGN(member, ReadMember(buffer.data() + begin, *held, used));
    if (member->header_offset >= end->directory_offset)
      return Plainf("zip: %s: its data lies outside the archive", member->name.c_str());
    members.push_back(std::move(*member));
    begin += used;
    at += used;
  }
  if (members.size() != end->entries)
    return Plainf("zip: the end record counts %llu entries, the directory holds %zu",
                  static_cast<unsigned long long>(end->entries), members.size());
  // Readers that walk the whole directory would find members kelp never saw.
  if (at != end->directory_size)
    return Plainf("zip: the end record counts %llu entries, the directory holds more",
                  static_cast<unsigned long long>(end->entries));
  return members;
}

}  // namespace kelp::zip
