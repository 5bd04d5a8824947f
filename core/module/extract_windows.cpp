// kelp.exe's archive entry points. Windows releases are zip archives, read
// here by offset with zlib: a plain sequential reader that keeps the limits
// of the Linux extractor (names kept inside the directory, entries and bytes
// bounded, links written as files holding their target). Every write goes
// through the platform's handle-relative directory walk, so no junction met
// on the way is ever followed.
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/module/abi_error.hpp"
#include "core/module/module_parts.hpp"
#include "core/module/unpack_limits.hpp"
#include "core/platform/dir.hpp"
#include "core/platform/file.hpp"
#include "core/platform/paths.hpp"
#include "pkg/errorx/error.hpp"

namespace kelp::net_module {

namespace {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kChunk = 256 * 1024;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }

struct ZipEntry {
  std::string name;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t packed = 0;
  uint64_t size = 0;
  uint64_t local_offset = 0;
  bool is_link = false;
};

// The archive file, read by offset and counted for the unpack budget.
class Archive {
 public:
  Archive(platform::File& file, uint64_t size) : file_(file), size_(size) {}

  Status ReadExactly(void* data, size_t size, uint64_t offset) {
    auto* out = static_cast<char*>(data);
    while (size > 0) {
      auto n = file_.ReadAt(out, size, offset);
      if (!n.ok()) return n.error();
      if (*n == 0) return Plainf("%s: the archive ends early", file_.path().c_str());
      out += *n;
      size -= *n;
      offset += *n;
      read_ += *n;
    }
    return {};
  }

  uint64_t size() const { return size_; }
  const std::atomic<uint64_t>& read() const { return read_; }
  const std::string& path() const { return file_.path(); }

 private:
  platform::File& file_;
  uint64_t size_;
  std::atomic<uint64_t> read_{0};
};

// The central directory: found from the end record within the last 64 KiB.
Result<std::vector<ZipEntry>> ReadDirectory(Archive& archive) {
  const uint64_t tail = std::min<uint64_t>(archive.size(), kEndSize + 0xffff);
  std::vector<uint8_t> end(static_cast<size_t>(tail));
  if (Status read = archive.ReadExactly(end.data(), end.size(), archive.size() - tail); !read.ok()) return read.error();
  size_t at = end.size() < kEndSize ? std::string::npos : end.size() - kEndSize + 1;
  while (at-- > 0)
    if (Le32(&end[at]) == kEndSignature) break;
  if (at == static_cast<size_t>(-1))
    return Plainf("%s: not a zip archive (no end of central directory)", archive.path().c_str());
  const uint16_t count = Le16(&end[at + 10]);
  const uint32_t dir_size = Le32(&end[at + 12]);
  const uint32_t dir_offset = Le32(&end[at + 16]);
  if (count == 0xffff || dir_offset == 0xffffffff)
    return Plainf("%s: zip64 archives are not supported", archive.path().c_str());
  if (uint64_t{dir_offset} + dir_size > archive.size())
    return Plainf("%s: the central directory lies past the end", archive.path().c_str());
  std::vector<uint8_t> dir(dir_size);
  if (Status read = archive.ReadExactly(dir.data(), dir.size(), dir_offset); !read.ok()) return read.error();
  std::vector<ZipEntry> entries;
  size_t p = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (p + kCentralSize > dir.size() || Le32(&dir[p]) != kCentralSignature)
      return Plainf("%s: damaged central directory at entry %u", archive.path().c_str(), i);
    ZipEntry entry;
    entry.method = Le16(&dir[p + 10]);
    entry.crc = Le32(&dir[p + 16]);
    entry.packed = Le32(&dir[p + 20]);
    entry.size = Le32(&dir[p + 24]);
    const size_t name_length = Le16(&dir[p + 28]);
    const size_t extra_length = Le16(&dir[p + 30]);
    const size_t comment_length = Le16(&dir[p + 32]);
    const uint16_t made_by = Le16(&dir[p + 4]);
    const uint32_t external = Le32(&dir[p + 38]);
    entry.local_offset = Le32(&dir[p + 42]);
    if (p + kCentralSize + name_length > dir.size())
      return Plainf("%s: damaged central directory at entry %u", archive.path().c_str(), i);
    entry.name.assign(reinterpret_cast<const char*>(&dir[p + kCentralSize]), name_length);
    // Made on Unix: the high half of the attributes is st_mode.
    entry.is_link = (made_by >> 8) == 3 && ((external >> 16) & 0170000) == 0120000;
    entries.push_back(std::move(entry));
    p += kCentralSize + name_length + extra_length + comment_length;
  }
  return entries;
}

bool IsReservedName(std::string part) {
  part = part.substr(0, part.find('.'));
  for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (part == "CON" || part == "PRN" || part == "AUX" || part == "NUL") return true;
  return part.size() == 4 && (part.rfind("COM", 0) == 0 || part.rfind("LPT", 0) == 0) && part[3] >= '1' &&
         part[3] <= '9';
}

// The parts of a stored name, or an error when it could land anywhere but
// below the directory: absolute names, "..", drive letters and streams
// (":"), backslashes, and what Windows would silently alias (device names,
// parts ending in a dot or a space).
Result<std::vector<std::string>> NameParts(const std::string& name) {
  if (name.empty() || name[0] == '/') return Plainf("refusing the entry name \"%s\"", name.c_str());
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    bool bad = part == ".." || part.back() == '.' || part.back() == ' ' || IsReservedName(part);
    for (const char c : part) bad = bad || static_cast<unsigned char>(c) < 0x20 || std::strchr(":\\*?\"<>|", c);
    if (bad) return Plainf("refusing the entry name \"%s\"", name.c_str());
    parts.push_back(part);
  }
  if (parts.empty()) return Plainf("refusing the entry name \"%s\"", name.c_str());
  return parts;
}

// The directories made so far, open, by their path below the root.
class Tree {
 public:
  explicit Tree(platform::Dir root) { dirs_.emplace("", std::move(root)); }

  // The directory of parts[0, count), made where missing.
  Result<const platform::Dir*> Reach(const std::vector<std::string>& parts, size_t count) {
    std::string key;
    const platform::Dir* dir = &dirs_.at("");
    for (size_t i = 0; i < count; ++i) {
      key += "/" + parts[i];
      auto found = dirs_.find(key);
      if (found == dirs_.end()) {
        Status made = dir->MakeDir(parts[i]);
        if (!made.ok() && !made.error().Is(errorx::Code::kExists)) return made.error();
        auto opened = dir->OpenDir(parts[i]);
        if (!opened.ok()) return opened.error();
        found = dirs_.emplace(key, std::move(*opened)).first;
      }
      dir = &found->second;
    }
    return dir;
  }

 private:
  std::map<std::string, platform::Dir> dirs_;
};

// Copies or inflates one entry's data into out, checking its CRC-32.
Status Unpack(Archive& archive, const ZipEntry& entry, platform::File& out, extract::UnpackBudget& budget) {
  uint8_t local[kLocalSize];
  if (Status read = archive.ReadExactly(local, sizeof local, entry.local_offset); !read.ok()) return read;
  if (Le32(local) != kLocalSignature) return Plainf("damaged local header");
  uint64_t offset = entry.local_offset + kLocalSize + Le16(local + 26) + Le16(local + 28);
  if (offset + entry.packed > archive.size()) return Plainf("the entry's data lies past the end");
  if (entry.method != 0 && entry.method != 8) return Plainf("compression method %u is not supported", entry.method);
  z_stream z = {};
  if (entry.method == 8 && inflateInit2(&z, -MAX_WBITS) != Z_OK) return Plainf("start zlib: out of memory");
  std::unique_ptr<z_stream, int (*)(z_stream*)> stream(entry.method == 8 ? &z : nullptr, inflateEnd);
  std::vector<uint8_t> in(kChunk), buffer(kChunk);
  uLong crc = crc32(0, nullptr, 0);
  uint64_t left = entry.packed, written = 0;
  bool ended = entry.method == 0;
  auto emit = [&](const uint8_t* data, size_t size) -> Status {
    if (Status charged = budget.ChargeBytes(size); !charged.ok()) return charged;
    crc = crc32(crc, data, static_cast<uInt>(size));
    written += size;
    return out.WriteAll(data, size);
  };
  while (left > 0) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
    if (Status read = archive.ReadExactly(in.data(), piece, offset); !read.ok()) return read;
    offset += piece;
    left -= piece;
    if (entry.method == 0) {
      if (Status put = emit(in.data(), piece); !put.ok()) return put;
      continue;
    }
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(piece);
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        return Plainf("inflate: %s", z.msg != nullptr ? z.msg : "bad data");
      if (Status put = emit(buffer.data(), buffer.size() - z.avail_out); !put.ok()) return put;
      ended = rc == Z_STREAM_END;
      if (rc == Z_BUF_ERROR) break;
    } while ((z.avail_in > 0 || z.avail_out == 0) && !ended);
  }
  if (!ended) return Plainf("the compressed data ends early");
  if (written != entry.size || crc != entry.crc) return Plainf("CRC-32 or size mismatch");
  return {};
}

Status UnzipInto(platform::File& file, const std::string& dir, uint64_t archive_size) {
  auto info = platform::Stat(file);
  if (!info.ok()) return info.error();
  Archive archive(file, info->size);
  auto entries = ReadDirectory(archive);
  if (!entries.ok()) return entries.error();
  if (Status made = platform::MakeDir(dir); !made.ok() && !made.error().Is(errorx::Code::kExists)) return made;
  auto root = platform::Dir::Open(dir);
  if (!root.ok()) return root.error();
  Tree tree(std::move(*root));
  extract::UnpackBudget budget({.archive_size = archive_size}, archive.read());
  for (size_t index = 0; index < entries->size(); ++index) {
    const ZipEntry& entry = (*entries)[index];
    auto failed = [&](const errorx::Error& error) {
      return Plainf("handling file %zu: %s: %s", index, entry.name.c_str(), error.Text().c_str());
    };
    if (Status charged = budget.ChargeEntry(); !charged.ok()) return failed(charged.error());
    auto parts = NameParts(entry.name);
    if (!parts.ok()) return failed(parts.error());
    const bool is_dir = entry.name.back() == '/';
    auto parent = tree.Reach(*parts, is_dir ? parts->size() : parts->size() - 1);
    if (!parent.ok()) return failed(parent.error());
    if (is_dir) continue;
    auto out = (*parent)->OpenFile(parts->back(), platform::kReadWrite | platform::kCreate | platform::kTruncate);
    if (!out.ok()) return failed(out.error());
    if (Status unpacked = Unpack(archive, entry, *out, budget); !unpacked.ok()) return failed(unpacked.error());
    if (Status closed = out->CloseChecked(); !closed.ok()) return failed(closed.error());
  }
  return {};
}

int Report(const Status& status, char** error) { return status.ok() ? 0 : Fail(error, status.error().Text()); }

}  // namespace

// The facade hands the archive's HANDLE over as an int: Windows keeps handle
// values within 32 bits, so the value survives the round trip.
int ExtractArchive(int fd, const char* path, const char* dir, uint64_t archive_size, char** error) {
  return Guarded(error, [&] {
    platform::File file(static_cast<platform::NativeHandle>(fd), path);
    const Status status = UnzipInto(file, dir, archive_size);
    (void)file.Release();
    return Report(status, error);
  });
}

// Windows releases are zip archives, which are read whole once downloaded.
int ExtractGrowing(int, const char*, uint64_t, const kelp_growing_file*, char** error) {
  return Fail(error, "unpacking during the download takes a tar.gz archive");
}

}  // namespace kelp::net_module
