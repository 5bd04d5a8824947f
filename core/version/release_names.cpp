#include "core/version/release_names.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/helper/byte_block.hpp"
#include "core/helper/release_name.hpp"
#include "ordo/ordo.hpp"

namespace kelp::version {
inline namespace KELP_BYTES_NAMESPACE {
namespace {

// A bad digit counts as one past ASCII's range, as the reader refuses it.
unsigned HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0x80;
}

bool IsSpecial(char c) { return c == '"' || c == '\\' || c == '[' || c == ']' || c == '{' || c == '}'; }

#if KELP_VECTOR_BYTES
// A walk looks at the bytes in blocks of this many.
constexpr ptrdiff_t kBlock = 64;

// The bytes of a block that matter to a walk, one bit each.
struct Masks {
  uint64_t quotes = 0;
  uint64_t backslashes = 0;
  uint64_t opens = 0;
  uint64_t closes = 0;
};

uint64_t Equal(helper::bytes::Block bytes, char c) {
  return helper::bytes::Mask(helper::bytes::Equal(bytes, helper::bytes::Splat(c)));
}

Masks MasksAt(const char* p) {
  Masks masks;
  for (int i = 0; i < kBlock / 16; ++i) {
    const helper::bytes::Block bytes = helper::bytes::Load(p + 16 * i);
    // With the 0x20 bit set, "[" reads as "{" and "]" as "}"; no other byte does.
    const helper::bytes::Block folded = helper::bytes::Or(bytes, helper::bytes::Splat(0x20));
    const int shift = 16 * i;
    masks.quotes |= Equal(bytes, '"') << shift;
    masks.backslashes |= Equal(bytes, '\\') << shift;
    masks.opens |= Equal(folded, '{') << shift;
    masks.closes |= Equal(folded, '}') << shift;
  }
  return masks;
}

// Bit i set when an odd number of the bits 0 to i are: with the quotes of a
// block, the bytes from an opening quote up to its closing one.
uint64_t PrefixXor(uint64_t bits) {
  for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
  return bits;
}
#endif

// The walk through a container, one special byte at a time.
struct Skipping {
  int depth = 0;
  bool in_string = false;
  const char* escaped = nullptr;  // the byte that a backslash escapes

#if KELP_VECTOR_BYTES
  // A block in which no byte is a backslash or escaped by one: quotes pair
  // up, so the brackets outside strings are found without a step per quote.
  // The closing byte, or nullptr when the container goes on.
  const char* Block(const char* p, const Masks& masks) {
    const uint64_t inside = PrefixXor(masks.quotes) ^ (in_string ? ~uint64_t{0} : 0);
    const uint64_t opens = masks.opens & ~inside;
    for (uint64_t structural = (masks.opens | masks.closes) & ~inside; structural != 0; structural &= structural - 1) {
      const int at = __builtin_ctzll(structural);
      if (((opens >> at) & 1) != 0)
        ++depth;
      else if (--depth == 0)
        return p + at;
    }
    in_string = (inside >> 63) != 0;
    return nullptr;
  }
#endif

  // True when the byte at `at` closes the container.
  bool Step(const char* at) {
    if (at == escaped) return false;
    const char c = *at;
    if (in_string) {
      if (c == '\\') escaped = at + 1;
      in_string = c != '"';
      return false;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      return --depth == 0;
    }
    return false;
  }
};

// Walks the index's structure as the module's reader does (releases in the
// top array, their "version" and "files" keys, escapes resolved, the last
// of a repeated key winning) but checks nothing it can do without: a text
// that reader refuses only ends the walk early.
class NameScan {
 public:
  explicit NameScan(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::vector<std::string> Names() {
    SkipSpace();
    if (!Take('[')) return {};
    SkipSpace();
    if (Take(']')) return {};
    do {
      SkipSpace();
      if (At('{'))
        ReadRelease();
      else
        SkipValue();
      SkipSpace();
    } while (!failed_ && Take(','));
    return std::move(names_);
  }

 private:
  bool At(char c) const { return p_ < end_ && *p_ == c; }
  bool Take(char c) {
    if (!At(c)) return false;
    ++p_;
    return true;
  }
  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  void Fail() {
    failed_ = true;
    p_ = end_;
  }

  // p_ on the opening quote; afterwards past the closing one. Escapes are
  // resolved; a character past ASCII becomes one byte above 0x7F, which no
  // release name or key that matters here holds.
  std::string ReadString() {
    std::string out;
    ++p_;
    for (;;) {
      const char* stop = p_;
      while (stop < end_ && *stop != '"' && *stop != '\\') ++stop;
      out.append(p_, static_cast<size_t>(stop - p_));
      p_ = stop;
      if (p_ >= end_) {
        Fail();
        return out;
      }
      if (*p_++ == '"') return out;
      if (p_ >= end_) {
        Fail();
        return out;
      }
      const char escaped = *p_++;
      if (escaped != 'u') {
        static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
        const size_t at = kFrom.find(escaped);
        out += at == std::string_view::npos ? '\x80' : kTo[at];
        continue;
      }
      unsigned code = 0;
      for (int i = 0; i < 4 && p_ < end_; ++i, ++p_) code = code * 16 + HexDigit(*p_);
      out += code < 0x80 ? static_cast<char>(code) : '\x80';
    }
  }

  // Any value; p_ is left on what follows it.
  void SkipValue() {
    if (At('"')) return SkipString();
    if (At('[') || At('{')) return SkipContainer();
    while (p_ < end_ && *p_ != ',' && *p_ != ']' && *p_ != '}') ++p_;
  }

  void SkipString() {
    ++p_;
    while (p_ < end_) {
      const char* stop = static_cast<const char*>(std::memchr(p_, '"', static_cast<size_t>(end_ - p_)));
      if (stop == nullptr) break;
      size_t backslashes = 0;
      while (stop - backslashes > p_ && stop[-1 - static_cast<ptrdiff_t>(backslashes)] == '\\') ++backslashes;
      p_ = stop + 1;
      if (backslashes % 2 == 0) return;
    }
    Fail();
  }

  // An array or object whole, p_ on its opening bracket. Only the bytes that
  // open or close strings and containers are looked at, found a block at a
  // time where the processor can: the files of an index are most of its
  // bytes, and completion skips them all at every <TAB>.
  void SkipContainer() {
    Skipping state;
    const char* p = p_;
#if KELP_VECTOR_BYTES
    for (; end_ - p >= kBlock; p += kBlock) {
      const Masks masks = MasksAt(p);
      if (masks.backslashes == 0 && state.escaped != p) {
        if (const char* closing = state.Block(p, masks)) {
          p_ = closing + 1;
          return;
        }
        continue;
      }
      for (uint64_t mask = masks.quotes | masks.backslashes | masks.opens | masks.closes; mask != 0; mask &= mask - 1) {
        const char* at = p + __builtin_ctzll(mask);
        if (state.Step(at)) {
          p_ = at + 1;
          return;
        }
      }
    }
#endif
    for (; p < end_; ++p) {
      if (IsSpecial(*p) && state.Step(p)) {
        p_ = p + 1;
        return;
      }
    }
    Fail();
  }

  // True when the array lists at least one entry.
  bool ReadFiles() {
    const char* open = p_++;
    SkipSpace();
    if (Take(']')) return false;
    p_ = open;
    SkipContainer();
    return true;
  }

  void ReadRelease() {
    ++p_;
    std::optional<std::string> version;
    bool has_files = false;
    SkipSpace();
    if (!Take('}')) {
      do {
        SkipSpace();
        if (!At('"')) return Fail();
        const std::string key = ReadString();
        SkipSpace();
        if (!Take(':')) return Fail();
        SkipSpace();
        if (key == "version" && At('"'))
          version = ReadString();
        else if (key == "files" && At('['))
          has_files = ReadFiles() || has_files;
        else
          SkipValue();
        SkipSpace();
      } while (!failed_ && Take(','));
      if (!Take('}')) return Fail();
    }
    if (has_files && version && helper::IsReleaseName(*version)) names_.push_back(std::move(*version));
  }

  const char* p_;
  const char* const end_;
  bool failed_ = false;
  std::vector<std::string> names_;
};

}  // namespace

std::vector<std::string> ReleaseNamesIn(std::string_view index) {
  std::vector<std::string> names = NameScan(index).Names();
  // Names that order alike (go1.20, go1.20.0) are told apart by their text,
  // so that copies of one name lie side by side for unique.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int order = ordo::Compare(a, b);
    return order != 0 ? order > 0 : a < b;
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace KELP_BYTES_NAMESPACE
}  // namespace kelp::version
