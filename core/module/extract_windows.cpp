// kelp.exe's archive entry points. Windows releases are zip archives, read
// by the zip reader shared with Linux (members inflated on several threads,
// handed over in archive order), with the limits of the Linux extractor:
// names kept inside the directory, entries and bytes bounded, links written
// as files holding their target. Every write goes through the platform's
// handle-relative directory walk, so no junction met on the way is followed.
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/module/abi_error.hpp"
#include "core/module/module_parts.hpp"
#include "core/module/unpack_limits.hpp"
#include "core/module/zip_reader.hpp"
#include "core/platform/dir.hpp"
#include "core/platform/file.hpp"
#include "core/platform/paths.hpp"
#include "pkg/errorx/error.hpp"

namespace kelp::net_module {

namespace {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

// The archive file, read by offset from the reader's threads and counted
// for the unpack budget. The download is done by now, so no one needs the
// file's position.
class FileSource final : public zip::ZipSource {
 public:
  FileSource(platform::File& file, uint64_t size) : file_(file), size_(size) {}

  uint64_t Size() const override { return size_; }

  Status ReadAt(void* data, size_t size, uint64_t offset) override {
    auto read_some = [this](void* at, size_t n, uint64_t from) {
      auto got = file_.ReadAtAnyPosition(at, n, from);
      if (got.ok()) read_ += *got;
      return got;
    };
    KELP_TRY_ASSIGN(whole, zip::ReadAllAt(read_some, data, size, offset));
    if (!*whole) return Plainf("%s: the archive ends early", platform::ShownPath(file_.path()).c_str());
    return {};
  }

  const std::atomic<uint64_t>& read() const { return read_; }

 private:
  platform::File& file_;
  uint64_t size_;
  std::atomic<uint64_t> read_{0};
};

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
        auto made = dir->MakeDirAndOpen(parts[i]);
        // One that was there already is checked as it is opened.
        if (!made.ok() && made.error().Is(errorx::Code::kExists)) made = dir->OpenDir(parts[i]);
        if (!made.ok()) return made.error();
        found = dirs_.emplace(key, std::move(*made)).first;
      }
      dir = &found->second;
    }
    return dir;
  }

 private:
  std::map<std::string, platform::Dir> dirs_;
};

// One thread writes every file, and the system's cost per file is most of
// an unpacking, so one thread inflating keeps ahead of it (under Wine each
// thread also costs some 2.5 MB) and half a MB of content waiting for the
// writer is enough: the reading holds about 1 MB, not the tens of MB of the
// Linux extractor, whose writers are faster. Files of up to a chunk, most of
// a release, take one write each.
constexpr zip::ReadLimits kZipLimits{.threads = 1, .window = 512u << 10, .chunk = 64u << 10, .whole_buffers = true};

// Makes each member below the root, in archive order.
class TreeVisitor final : public zip::MemberVisitor {
 public:
  TreeVisitor(Tree& tree, extract::UnpackBudget& budget) : tree_(tree), budget_(budget) {}

  Status Visit(size_t index, const zip::Member& member, zip::MemberContent& content) override {
    const Status made = Make(member, content);
    if (made.ok()) return made;
    return Plainf("handling file %zu: %s: %s", index, member.name.c_str(), made.error().Text().c_str());
  }

  bool Stopped() const override { return false; }

 private:
  Status Make(const zip::Member& member, zip::MemberContent& content) {
    KELP_TRY(budget_.ChargeEntry());
    KELP_TRY_ASSIGN(parts, NameParts(member.name));
    const bool is_dir = member.kind == zip::MemberKind::kDir;
    KELP_TRY_ASSIGN(parent, tree_.Reach(*parts, is_dir ? parts->size() : parts->size() - 1));
    if (is_dir) return {};
    // A link becomes a file holding its target, as on Linux. Each file is
    // new, so the open asks for a new one and needs no look at what it made;
    // a name the archive repeats is replaced, as on Linux.
    auto out = (*parent)->OpenFile(parts->back(), platform::kWriteOnly | platform::kCreate | platform::kExclusive);
    if (!out.ok() && out.error().Is(errorx::Code::kExists))
      out = (*parent)->OpenFile(parts->back(), platform::kWriteOnly | platform::kCreate | platform::kTruncate);
    if (!out.ok()) return out.error();
    for (;;) {
      KELP_TRY_ASSIGN(chunk, content.Next());
      if (!*chunk) break;
      KELP_TRY(budget_.ChargeBytes((*chunk)->size));
      KELP_TRY(out->WriteAll((*chunk)->data, (*chunk)->size));
    }
    return out->CloseChecked();
  }

  Tree& tree_;
  extract::UnpackBudget& budget_;
};

Status UnzipInto(platform::File& file, const std::string& dir, uint64_t archive_size) {
  KELP_TRY_ASSIGN(info, platform::Stat(file));
  FileSource source(file, info->size);
  if (Status made = platform::MakeDir(dir); !made.ok() && !made.error().Is(errorx::Code::kExists)) return made;
  KELP_TRY_ASSIGN(root, platform::Dir::Open(dir));
  Tree tree(std::move(*root));
  extract::UnpackBudget budget({.archive_size = archive_size}, source.read());
  TreeVisitor visitor(tree, budget);
  return zip::ReadZip(source, visitor, kZipLimits);
}

}  // namespace

// The facade hands the archive's HANDLE over as an int: Windows keeps handle
// values within 32 bits, so the value survives the round trip.
int ExtractArchive(int fd, const char* path, const char* dir, uint64_t archive_size, char** error) {
  return Guarded(error, [&] {
    platform::File file(static_cast<platform::NativeHandle>(fd), path);
    const Status status = UnzipInto(file, dir, archive_size);
    (void)file.Release();
    return Report(error, status);
  });
}

// Windows releases are zip archives, which are read whole once downloaded.
int ExtractGrowing(int, const char*, uint64_t, const kelp_growing_file*, char** error) {
  return Fail(error, "unpacking during the download takes a tar.gz archive");
}

}  // namespace kelp::net_module
