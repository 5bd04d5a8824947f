// Any bytes, read as a zip archive by kelp's reader and by libarchive's
// seekable zip reader: where both take the whole archive, they must give the
// same members with the same contents, in the same order. Neither reader's
// leniency is held against the other, only a disagreement about what an
// archive that both accept holds.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/module/zip_reader.hpp"

namespace {

struct Seen {
  std::string name;
  bool dir;
  std::string content;
  // libarchive hands over no data for a file type other than a file, a
  // directory or a link, where kelp writes a file with the member's bytes.
  bool special = false;
};

// libarchive ends a directory's name with "/" and gives it no data; kelp
// makes the directory whatever data the member holds.
std::string ComparedName(const Seen& seen) {
  return seen.dir && seen.name.ends_with('/') ? seen.name.substr(0, seen.name.size() - 1) : seen.name;
}

bool Same(const std::vector<Seen>& ours, const std::vector<Seen>& theirs) {
  return std::equal(ours.begin(), ours.end(), theirs.begin(), theirs.end(), [](const Seen& a, const Seen& b) {
    return a.dir == b.dir && ComparedName(a) == ComparedName(b) && (a.dir || b.special || a.content == b.content);
  });
}

// Called from the reader's threads: without coverage counters, which
// libFuzzer bumps without a lock and ThreadSanitizer would report.
class BytesSource final : public kelp::zip::ZipSource {
 public:
  BytesSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  __attribute__((no_sanitize("coverage"))) uint64_t Size() const override { return size_; }
  __attribute__((no_sanitize("coverage"))) errorx::Status ReadAt(void* buffer, size_t size, uint64_t offset) override {
    if (offset > size_ || size_ - offset < size) return errorx::Plainf("read past the end");
    if (size > 0) std::memcpy(buffer, data_ + offset, size);
    return {};
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

class Collector final : public kelp::zip::MemberVisitor {
 public:
  errorx::Status Visit(size_t, const kelp::zip::Member& member, kelp::zip::MemberContent& content) override {
    Seen& seen = members.emplace_back(Seen{member.name, member.kind == kelp::zip::MemberKind::kDir, {}});
    for (;;) {
      auto chunk = content.Next();
      if (!chunk.ok()) return chunk.error();
      if (*chunk == nullptr) break;
      seen.content.append(reinterpret_cast<const char*>((*chunk)->data), (*chunk)->size);
      if (seen.content.size() > kMaxContent) return errorx::Plainf("too large to compare");
    }
    // libarchive hands a link's target over as a C string.
    if (member.kind == kelp::zip::MemberKind::kSymlink) seen.content.resize(std::strlen(seen.content.c_str()));
    return {};
  }
  bool Stopped() const override { return false; }

  static constexpr size_t kMaxContent = 16 << 20;
  std::vector<Seen> members;
};

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// libarchive's reading, or false where it refuses any part of the archive.
bool ReadWithLibarchive(const uint8_t* data, size_t size, std::vector<Seen>& members) {
  std::unique_ptr<struct archive, ArchiveFree> a(archive_read_new());
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_memory(a.get(), data, size) != ARCHIVE_OK) return false;
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a.get(), &entry);
    if (status == ARCHIVE_EOF) return true;
    if (status != ARCHIVE_OK) return false;
    const char* name = archive_entry_pathname(entry);
    const auto type = archive_entry_filetype(entry);
    Seen& seen = members.emplace_back(Seen{
        name != nullptr ? name : "", type == AE_IFDIR, {}, type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK});
    char buffer[65536];
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
      if (n < 0) return false;
      if (n == 0) break;
      seen.content.append(buffer, static_cast<size_t>(n));
      if (seen.content.size() > Collector::kMaxContent) return false;
    }
    // libarchive hands a link's target over as the link, not as data.
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      seen.content = target != nullptr ? target : "";
    }
  }
}

void Print(const char* who, const std::vector<Seen>& members) {
  std::fprintf(stderr, "%s:\n", who);
  for (const Seen& seen : members)
    std::fprintf(stderr, "  %s%s (%zu bytes)\n", seen.name.c_str(), seen.dir ? " dir" : "", seen.content.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BytesSource source(data, size);
  Collector ours;
  const bool read = kelp::zip::ReadZip(source, ours, 2).ok();
  std::vector<Seen> theirs;
  if (!read || !ReadWithLibarchive(data, size, theirs)) return 0;
  if (Same(ours.members, theirs)) return 0;
  Print("kelp", ours.members);
  Print("libarchive", theirs);
  // exit, not abort: libFuzzer saves the input from its exit handler, while
  // its signal handler deadlocks under ThreadSanitizer.
  std::exit(1);
}
