// The h1 hash of a Go module zip: the SHA-256 of a summary that lists, for
// each file in name order, the SHA-256 of its content and its name.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/module/module_parts.hpp"
#include "core/module/zip_reader.hpp"
#include "core/platform/file.hpp"

namespace kelp::net_module {

namespace {

using errorx::Plainf;
using errorx::Status;

// The caller's descriptor, read by offset and handed back open.
class DescriptorSource final : public zip::ZipSource {
 public:
  DescriptorSource(int fd, uint64_t size) : file_(fd, "the module zip"), size_(size) {}
  ~DescriptorSource() override { (void)file_.Release(); }
  DescriptorSource(const DescriptorSource&) = delete;
  DescriptorSource& operator=(const DescriptorSource&) = delete;

  uint64_t Size() const override { return size_; }
  // All or nothing: a read that the file cannot fill whole becomes an error, so the zip reader
  // does not take a partly filled buffer for data.
  Status ReadAt(void* buffer, size_t size, uint64_t offset) override {
    auto read_some = [this](void* at, size_t n, uint64_t from) { return file_.ReadAt(at, n, from); };
    KELP_TRY_ASSIGN(whole, zip::ReadAllAt(read_some, buffer, size, offset));
    if (!*whole) return Plainf("read the module zip: it ends early");
    return {};
  }

 private:
  platform::File file_;
  uint64_t size_;
};

struct FileSum {
  std::string name;
  std::string hex;
};

// Hashes each member as the reader hands it over, after checking that it is
// a plain file below the module's own prefix: a module zip holds nothing else.
class HashVisitor final : public zip::MemberVisitor {
 public:
  explicit HashVisitor(std::string prefix) : prefix_(std::move(prefix)) {}

  Status Visit(size_t, const zip::Member& member, zip::MemberContent& content) override {
    // A name shorter than the prefix compares unequal, and one equal to it is refused too, since
    // nothing would be left to name a file.
    if (member.kind != zip::MemberKind::kFile || member.name.compare(0, prefix_.size(), prefix_) != 0 ||
        member.name.size() == prefix_.size())
      return Plainf("module zip entry %s is not a file below %s", member.name.c_str(), prefix_.c_str());
    // The summary gives each file one line, so a newline in a name could make one entry read as
    // two.
    if (member.name.find('\n') != std::string::npos)
      return Plainf("module zip entry %s has a newline in its name", member.name.c_str());
    void* state = Sha256New();
    if (state == nullptr) return Plainf("out of memory");
    for (;;) {
      auto chunk = content.Next();
      // Sha256Finish is what frees the state, so a failed read still calls it and drops the
      // digest.
      if (!chunk.ok()) {
        char discard[65];
        Sha256Finish(state, discard);
        return Plainf("module zip entry %s: %s", member.name.c_str(), chunk.error().Text().c_str());
      }
      // A null chunk marks the member's end; an empty file gets the digest of no bytes.
      if (*chunk == nullptr) break;
      Sha256Update(state, (*chunk)->data, (*chunk)->size);
    }
    char hex[65];
    Sha256Finish(state, hex);
    sums.push_back({member.name, hex});
    return {};
  }
  bool Stopped() const override { return false; }

  std::vector<FileSum> sums;

 private:
  std::string prefix_;
};

// Turns three bytes into four characters and pads a short last group with '='. The single byte
// 0x4D gives n = 0x4D0000, whose top six-bit groups are 19 and 16, hence "TQ==".
std::string Base64(const unsigned char* data, size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t n = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0) |
                       (i + 2 < size ? uint32_t{data[i + 2]} : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// Takes only 0-9 and a-f, as Sha256Finish writes them; an upper-case letter would come out
// negative.
int Digit(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

errorx::Result<std::string> ModuleHash(int fd, uint64_t size, const std::string& prefix) {
  DescriptorSource source(fd, size);
  HashVisitor visitor(prefix);
  KELP_TRY(zip::ReadZip(source, visitor));
  // Makes the hash independent of the order of entries in the zip, and puts equal names side by
  // side for the check below.
  std::sort(visitor.sums.begin(), visitor.sums.end(),
            [](const FileSum& a, const FileSum& b) { return a.name < b.name; });
  for (size_t i = 1; i < visitor.sums.size(); ++i)
    if (visitor.sums[i].name == visitor.sums[i - 1].name)
      return Plainf("module zip holds %s twice", visitor.sums[i].name.c_str());
  // Without this, a zip with no entries would still get a well-formed hash, that of an empty
  // summary.
  if (visitor.sums.empty()) return Plainf("module zip holds no files");
  void* state = Sha256New();
  if (state == nullptr) return Plainf("out of memory");
  for (const FileSum& sum : visitor.sums) {
    // The two spaces and the newline are hashed too, so changing either changes every module hash.
    const std::string line = sum.hex + "  " + sum.name + "\n";
    Sha256Update(state, line.data(), line.size());
  }
  char hex[65];
  Sha256Finish(state, hex);
  std::array<unsigned char, 32> raw{};
  // The h1 form encodes the 32 raw bytes, not their 64 digits, so each pair is turned back: "7f"
  // gives 7 * 16 + 15 = 127.
  for (size_t i = 0; i < raw.size(); ++i)
    raw[i] = static_cast<unsigned char>(Digit(hex[2 * i]) * 16 + Digit(hex[2 * i + 1]));
  return "h1:" + Base64(raw.data(), raw.size());
}

}  // namespace

// Returns 0 with hash filled, or 1 with *error set and hash left as it was.
int ModuleZipHash(int fd, uint64_t size, const char* prefix, char hash[64], char** error) {
  try {
    auto sum = ModuleHash(fd, size, prefix);
    // Below 64 leaves room for the NUL. The usual result has 47 characters: "h1:" and 44 for the
    // 32 bytes.
    if (sum.ok() && sum->size() < 64) {
      std::memcpy(hash, sum->c_str(), sum->size() + 1);
      return 0;
    }
    *error = ::strdup(sum.ok() ? "module hash too long" : sum.error().Text().c_str());
  } catch (const std::exception& fault) {
    *error = ::strdup(fault.what());
  }
  return 1;
}

}  // namespace kelp::net_module
