// The release index reader: grammar, UTF-8, escapes, number ranges and
// nesting depth are checked as strictly as a validating parser checks them.
// A general parser spent more on loading itself and on filling its tape
// than on the text.
#include "core/module/index_reader.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/helper/byte_block.hpp"
#include "core/module/abi_error.hpp"
#include "core/module/module_parts.hpp"
#include "pkg/errorx/error.hpp"

namespace kelp::net_module {
inline namespace KELP_BYTES_NAMESPACE {

namespace bytes = helper::bytes;

namespace {

// Non-empty arrays and objects nested deeper than this are refused, so that
// a hostile index cannot exhaust the stack.
constexpr int kMaxDepth = 1023;
// Each string scan loads whole 16-byte words.
static_assert(KELP_NET_JSON_PADDING >= 16);

enum class Fault {
  kNone,
  kEmpty,
  kStructure,
  kUnclosedString,
  kBadString,
  kUnescaped,
  kUtf8,
  kBadNumber,
  kAtomTrue,
  kAtomFalse,
  kAtomNull,
  kDepth,
  kType,
  kRange,
};

const char* Message(Fault fault) {
  switch (fault) {
    case Fault::kNone: return "no error";
    case Fault::kEmpty: return "Empty: no JSON found";
    case Fault::kStructure:
      return "The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc.";
    case Fault::kUnclosedString: return "A string is opened, but never closed.";
    case Fault::kBadString: return "Problem while parsing a string";
    case Fault::kUnescaped: return "Within strings, some characters must be escaped, we found unescaped characters";
    case Fault::kUtf8: return "The input is not valid UTF-8";
    case Fault::kBadNumber: return "Problem while parsing a number";
    case Fault::kAtomTrue: return "Problem while parsing an atom starting with the letter 't'";
    case Fault::kAtomFalse: return "Problem while parsing an atom starting with the letter 'f'";
    case Fault::kAtomNull: return "Problem while parsing an atom starting with the letter 'n'";
    case Fault::kDepth: return "The JSON document was too deep (too many nested objects and arrays)";
    case Fault::kType: return "The JSON element does not have the requested type.";
    case Fault::kRange: return "The JSON number is too large or too small to fit within the requested type.";
  }
  return "unknown error";
}

// One shift and test: this runs between every two tokens.
bool IsSpace(char c) {
  constexpr uint64_t kBlanks =
      (uint64_t{1} << ' ') | (uint64_t{1} << '\n') | (uint64_t{1} << '\r') | (uint64_t{1} << '\t');
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' && ((kBlanks >> byte) & 1) != 0;
}

// A text field of a file or release: its bytes in the index when it holds
// no escape, else where its unescaped bytes lie in the release's arena (an
// offset, since the arena may move while it grows).
struct Text {
  const char* raw;
  size_t offset;
  size_t size;
  bool escaped;
};

// The text fields come first: they index a file's texts.
enum class FileKey { kFilename, kOs, kArch, kVersion, kSha256, kKind, kSize, kOther };
constexpr int kTextFields = 6;

// A text holds a value only once its bit in `present` is set: a record is
// made for every file, and zeroing its 200 bytes each time was a visible
// part of the reading.
struct FileRecord {
  FileRecord() {}  // leaves the texts unset
  Text texts[kTextFields];
  uint64_t size = 0;
  unsigned present = 0;
};
enum class ReleaseKey { kVersion, kStable, kFiles, kOther };

// By length first: this runs for every key of every file.
FileKey FileKeyOf(std::string_view key) {
  switch (key.size()) {
    case 2: return key == "os" ? FileKey::kOs : FileKey::kOther;
    case 4:
      if (key == "arch") return FileKey::kArch;
      if (key == "size") return FileKey::kSize;
      return key == "kind" ? FileKey::kKind : FileKey::kOther;
    case 6: return key == "sha256" ? FileKey::kSha256 : FileKey::kOther;
    case 7: return key == "version" ? FileKey::kVersion : FileKey::kOther;
    case 8: return key == "filename" ? FileKey::kFilename : FileKey::kOther;
    default: return FileKey::kOther;
  }
}

ReleaseKey ReleaseKeyOf(std::string_view key) {
  if (key == "version") return ReleaseKey::kVersion;
  if (key == "stable") return ReleaseKey::kStable;
  if (key == "files") return ReleaseKey::kFiles;
  return ReleaseKey::kOther;
}

// The length of the UTF-8 sequence at p (its first byte is not ASCII), or 0
// when it is not one: no overlong forms, no surrogates, nothing past U+10FFFF.
size_t Utf8Length(const unsigned char* p) {
  const unsigned char c = p[0];
  auto cont = [&](int i) { return (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return p[1] >= lo && p[1] <= hi && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= lo && p[1] <= hi && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits, or -1.
long Hex4(const char* p) {
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexValue(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A string as found in the text: its raw bytes between the quotes, and
// whether they hold escapes that must be resolved before use.
struct RawString {
  const char* data = nullptr;
  size_t size = 0;
  bool escaped = false;
};

// A number's class; the value only for an integer that fits.
struct Number {
  bool integer = false;
  bool negative = false;
  uint64_t magnitude = 0;
};

// Where a reading in pieces stands between two calls: before the index,
// on the first byte of a release, or just after one.
enum class Phase { kStart, kRelease, kAfterRelease };

// A fault found this far before the end of the bytes at hand did not depend
// on the bytes still to come: no decision looks further ahead than one word.
constexpr size_t kLookahead = 64;

// A key's text as it stands in the index, "key": with no blank before the
// colon. Only its own bytes are compared, and none is zero: a match lies in
// the text, never in the zero padding behind it.
struct KeyPattern {
  char bytes[16];
  unsigned mask;
  size_t length;
};

constexpr KeyPattern MakeKeyPattern(std::string_view key) {
  KeyPattern pattern{};
  pattern.length = key.size() + 3;
  pattern.bytes[0] = '"';
  for (size_t i = 0; i < key.size(); ++i) pattern.bytes[i + 1] = key[i];
  pattern.bytes[key.size() + 1] = '"';
  pattern.bytes[key.size() + 2] = ':';
  pattern.mask = (1u << pattern.length) - 1;
  return pattern;
}

// The keys of a file in the order the index writes them, each with its
// quotes and colon: the key expected next is taken by comparing one word,
// rather than scanned as a string and then looked up.
class FileKeyGuess {
 public:
  // p on the first byte of a key: when it is the expected one, key is set
  // and p moved past the colon.
  bool Take(const char*& p, std::string_view& key) {
    const KeyPattern& expected = kPatterns[next_];
    const unsigned same = bytes::Mask(bytes::Equal(bytes::Load(p), bytes::Load(expected.bytes)));
    if ((same & expected.mask) != expected.mask) return false;
    key = {p + 1, expected.length - 3};
    p += expected.length;
    next_ = next_ + 1 == kCount ? 0 : next_ + 1;
    return true;
  }

  // A key read in full: the guess goes on from it.
  void Follow(std::string_view key) {
    for (size_t i = 0; i < kCount; ++i) {
      if (key == std::string_view(kPatterns[i].bytes + 1, kPatterns[i].length - 3)) {
        next_ = i + 1 == kCount ? 0 : i + 1;
        return;
      }
    }
  }

 private:
  static constexpr size_t kCount = 7;
  static constexpr KeyPattern kPatterns[kCount] = {
      MakeKeyPattern("filename"), MakeKeyPattern("os"),   MakeKeyPattern("arch"), MakeKeyPattern("version"),
      MakeKeyPattern("sha256"),   MakeKeyPattern("size"), MakeKeyPattern("kind")};
  size_t next_ = 0;
};

}  // namespace

// The reader's state between calls, and its one pass (see index_reader.hpp).
class IndexReader::Impl {
 public:
  Impl(void* context, OnFile on_file, const kelp_index_wanted& wanted)
      : context_(context), on_file_(on_file), wanted_(wanted) {}

  bool ReadRest(const char* text, size_t size) {
    p_ = text;
    end_ = text + size;
    switch (phase_) {
      case Phase::kStart: return Read();
      case Phase::kRelease: return ReadReleases(true);
      case Phase::kAfterRelease: return ReadReleases(false);
    }
    return Read();
  }

  size_t ReadSome(const char* text, size_t size) {
    if (blocked_) return 0;
    p_ = text;
    end_ = text + size;
    const char* done = p_;
    if (phase_ == Phase::kStart) {
      SkipSpace();
      if (p_ == end_) return 0;
      if (*p_ != '[') return Block();
      ++p_;
      SkipSpace();
      if (p_ == end_) return 0;
      if (*p_ == ']') return Block();
      phase_ = Phase::kRelease;
      done = p_;
    }
    for (;;) {
      if (phase_ == Phase::kAfterRelease) {
        SkipSpace();
        if (p_ < end_ && *p_ != ',') Block();  // the list's end or a fault: ReadRest takes it
        if (p_ == end_ || blocked_) break;
        ++p_;
        SkipSpace();
        if (p_ == end_) break;
        phase_ = Phase::kRelease;
        done = p_;
      }
      depth_ = 1;
      if (!ReadRelease()) {
        if (failed_at_ + kLookahead < end_) Block();
        fault_ = Fault::kNone;
        field_.clear();
        break;
      }
      phase_ = Phase::kAfterRelease;
      done = p_;
    }
    depth_ = 1;
    return static_cast<size_t>(done - text);
  }

  bool blocked() const { return blocked_; }

  std::string Error() const {
    return field_.empty() ? Message(fault_) : errorx::Sprintf("field \"%s\": %s", field_.c_str(), Message(fault_));
  }

 private:
  // The release array, from its opening bracket on.
  bool Read() {
    SkipSpace();
    if (p_ == end_) return Fail(Fault::kEmpty);
    if (*p_ != '[') {
      // Any other value is first read whole, so that a broken one reports
      // what is broken rather than its type.
      return SkipValue() && Fail(Fault::kType);
    }
    ++p_;
    SkipSpace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    return ReadReleases(true);
  }

  // The rest of the release array: p_ on a release's first byte, or just
  // after a release.
  bool ReadReleases(bool at_release) {
    depth_ = 1;
    return ReadElements([&] { return ReadRelease(); }, at_release);
  }

  size_t Block() {
    blocked_ = true;
    return 0;
  }

  bool Fail(Fault fault) {
    fault_ = fault;
    failed_at_ = p_;
    return false;
  }
  bool FailField(Fault fault, std::string_view key) {
    field_ = std::string(key);
    return Fail(fault);
  }
  // A value of another type than the field's: still read whole first, so
  // that a broken one reports what is broken. The key may lie in a buffer
  // that reading the value reuses.
  bool WrongType(std::string_view key) {
    const std::string name(key);
    return SkipValue() && FailField(Fault::kType, name);
  }

  // The index is indented: most runs of blanks are a line feed and a few
  // spaces. The zero padding ends a run at the end of the text.
  void SkipSpace() {
    const char* p = p_;
    if (!IsSpace(*p)) return;
    // Mostly the one space after a colon.
    if (!IsSpace(p[1])) {
      p_ = p + 1;
      return;
    }
    for (;;) {
      const bytes::Block word = bytes::Load(p);
      const bytes::Block blank =
          bytes::Or(bytes::Or(bytes::Equal(word, bytes::Splat(' ')), bytes::Equal(word, bytes::Splat('\n'))),
                    bytes::Or(bytes::Equal(word, bytes::Splat('\r')), bytes::Equal(word, bytes::Splat('\t'))));
      const unsigned other = ~bytes::Mask(blank) & 0xFFFFu;
      if (other != 0) {
        p_ = p + __builtin_ctz(other);
        return;
      }
      p += 16;
    }
  }

  // Calls on_element with p_ on each element's first byte; p_ is on the
  // opening bracket.
  template <typename OnElement>
  bool ReadArray(OnElement&& on_element) {
    ++p_;
    SkipSpace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    if (++depth_ > kMaxDepth) return Fail(Fault::kDepth);
    return ReadElements(on_element, true);
  }

  // An array's elements from p_ on, which is on an element's first byte
  // (at_element) or just after one; afterwards past the closing bracket.
  template <typename OnElement>
  bool ReadElements(OnElement&& on_element, bool at_element) {
    for (;;) {
      if (at_element) {
        if (p_ == end_) return Fail(Fault::kStructure);
        if (!on_element()) return false;
      }
      at_element = true;
      SkipSpace();
      if (p_ == end_) return Fail(Fault::kStructure);
      const char c = *p_++;
      if (c == ']') break;
      if (c != ',') return Fail(Fault::kStructure);
      SkipSpace();
    }
    --depth_;
    return true;
  }

  // Calls on_field(key) with p_ on each value's first byte; p_ is on the
  // opening brace. A guess, when given, takes the keys it expects.
  template <typename OnField>
  bool ReadObject(OnField&& on_field, FileKeyGuess* guess = nullptr) {
    ++p_;
    SkipSpace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    if (++depth_ > kMaxDepth) return Fail(Fault::kDepth);
    for (;;) {
      std::string_view key;
      if (guess == nullptr || !guess->Take(p_, key)) {
        if (!ReadKey(key)) return false;
        if (guess != nullptr) guess->Follow(key);
      }
      SkipSpace();
      if (p_ == end_) return Fail(Fault::kStructure);
      if (!on_field(key)) return false;
      SkipSpace();
      if (p_ == end_) return Fail(Fault::kStructure);
      const char c = *p_++;
      if (c == '}') break;
      if (c != ',') return Fail(Fault::kStructure);
      SkipSpace();
    }
    --depth_;
    return true;
  }

  // A key and its colon: p_ is on the key's first byte, afterwards past the
  // colon. The key may lie in key_.
  bool ReadKey(std::string_view& key) {
    if (p_ == end_ || *p_ != '"') return Fail(Fault::kStructure);
    RawString raw;
    if (!ScanString(raw)) return false;
    key = {raw.data, raw.size};
    if (raw.escaped) {
      key_.clear();
      if (!Unescape(raw, key_)) return false;
      key = key_;
    }
    SkipSpace();
    if (p_ == end_ || *p_ != ':') return Fail(Fault::kStructure);
    ++p_;
    return true;
  }

  // p_ is on the opening quote; afterwards just past the closing one.
  // The scan keeps its place in a local: p_ is written back only where a
  // check that uses it is called.
  bool ScanString(RawString& raw) {
    const char* start = p_ + 1;
    const char* p = start;
    bool escaped = false;
    const bytes::Block quote = bytes::Splat('"');
    const bytes::Block backslash = bytes::Splat('\\');
    const bytes::Block space = bytes::Splat(0x20);
    for (;;) {
      // A word at a time up to the first byte that needs a look: a quote, a
      // backslash, a control byte or one that is not ASCII (both compare
      // below 0x20 as signed bytes). The zero padding stops it at the end.
      const bytes::Block word = bytes::Load(p);
      const unsigned quotes = bytes::Mask(bytes::Equal(word, quote));
      const unsigned others = bytes::Mask(bytes::Or(bytes::Equal(word, backslash), bytes::LessSigned(word, space)));
      if ((quotes | others) == 0) {
        p += 16;
        continue;
      }
      const int at = __builtin_ctz(quotes | others);
      p += at;
      // The closing quote is told by the mask, not by loading the byte
      // again; the padding holds no quote, so it lies before the end.
      if ((quotes >> at) & 1) break;
      p_ = p;
      if (p_ >= end_) return Fail(Fault::kUnclosedString);
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '\\') {
        escaped = true;
        if (!CheckEscape()) return false;
      } else if (c < 0x20) {
        return Fail(Fault::kUnescaped);
      } else {
        const size_t length = Utf8Length(reinterpret_cast<const unsigned char*>(p_));
        if (length == 0 || p_ + length > end_) return Fail(Fault::kUtf8);
        p_ += length;
      }
      p = p_;
    }
    raw = {start, static_cast<size_t>(p - start), escaped};
    p_ = p + 1;
    return true;
  }

  // p_ is on a backslash inside a string; afterwards past its escape.
  bool CheckEscape() {
    if (p_ + 1 >= end_) return Fail(Fault::kUnclosedString);
    switch (p_[1]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': p_ += 2; return true;
      case 'u': break;
      default: return Fail(Fault::kBadString);
    }
    if (p_ + 6 > end_) return Fail(Fault::kBadString);
    const long code = Hex4(p_ + 2);
    if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return Fail(Fault::kBadString);
    p_ += 6;
    if (code < 0xD800 || code > 0xDBFF) return true;
    // A high surrogate is only half of a code point: its low half follows.
    if (p_ + 6 > end_ || p_[0] != '\\' || p_[1] != 'u') return Fail(Fault::kBadString);
    const long low = Hex4(p_ + 2);
    if (low < 0xDC00 || low > 0xDFFF) return Fail(Fault::kBadString);
    p_ += 6;
    return true;
  }

  // The bytes of a checked string with its escapes resolved.
  bool Unescape(const RawString& raw, std::string& out) {
    const char* p = raw.data;
    const char* end = raw.data + raw.size;
    while (p < end) {
      if (*p != '\\') {
        out += *p++;
        continue;
      }
      const char c = p[1];
      p += 2;
      switch (c) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto code = static_cast<uint32_t>(Hex4(p));
          p += 4;
          if (code >= 0xD800 && code <= 0xDBFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(Hex4(p + 2)) - 0xDC00);
            p += 6;
          }
          AppendUtf8(out, code);
          break;
        }
        default: out += c;
      }
    }
    return true;
  }

  // p_ is on the first byte of a value, which is read and dropped.
  bool SkipValue() {
    switch (*p_) {
      case '"': {
        RawString raw;
        return ScanString(raw);
      }
      case '[': return ReadArray([&] { return SkipValue(); });
      case '{': return ReadObject([&](std::string_view) { return SkipValue(); });
      case 't': return ReadAtom("true", Fault::kAtomTrue);
      case 'f': return ReadAtom("false", Fault::kAtomFalse);
      case 'n': return ReadAtom("null", Fault::kAtomNull);
      default: {
        Number number;
        return ReadNumber(number);
      }
    }
  }

  bool ReadAtom(std::string_view atom, Fault fault) {
    if (static_cast<size_t>(end_ - p_) < atom.size() || std::memcmp(p_, atom.data(), atom.size()) != 0 ||
        IsAtomByte(p_[atom.size()]))
      return Fail(fault);
    p_ += atom.size();
    return true;
  }

  static bool IsAtomByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '+';
  }

  // Numbers as JSON writes them. An integer must fit 64 bits, signed when
  // negative; any other number must be finite as a double.
  bool ReadNumber(Number& number) {
    const char* start = p_;
    number.negative = p_ < end_ && *p_ == '-';
    if (number.negative) ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return Fail(start == p_ ? Fault::kStructure : Fault::kBadNumber);
    bool fits = true;
    uint64_t value = 0;
    const char* digits = p_;
    if (*p_ == '0') {
      ++p_;
    } else {
      // Nineteen digits always fit 64 bits; the zero padding ends a number
      // at the end of the text.
      const char* p = p_;
      for (int i = 0; i < 19 && IsDigit(*p); ++i) value = value * 10 + static_cast<uint64_t>(*p++ - '0');
      for (; IsDigit(*p); ++p) {
        const auto digit = static_cast<uint64_t>(*p - '0');
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, digit, &value)) fits = false;
      }
      p_ = p;
    }
    const size_t integer_digits = static_cast<size_t>(p_ - digits);
    bool fraction = false;
    if (p_ < end_ && *p_ == '.') {
      fraction = true;
      if (!ReadDigits()) return Fail(Fault::kBadNumber);
    }
    bool exponent = false;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      exponent = true;
      if (p_ + 1 < end_ && (p_[1] == '+' || p_[1] == '-')) ++p_;
      if (!ReadDigits()) return Fail(Fault::kBadNumber);
    }
    if (p_ < end_ && IsAtomByte(*p_)) return Fail(Fault::kBadNumber);
    if (!fraction && !exponent) {
      constexpr uint64_t kInt64Magnitude = uint64_t{1} << 63;
      if (!fits || (number.negative && value > kInt64Magnitude)) return Fail(Fault::kBadNumber);
      number.integer = true;
      number.magnitude = value;
      return true;
    }
    return FiniteDouble(start, integer_digits) || Fail(Fault::kBadNumber);
  }

  // p_ is on the '.' or the exponent's letter or sign; at least one digit
  // must follow.
  bool ReadDigits() {
    ++p_;
    const char* first = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ > first;
  }

  // Whether the number from start to p_ is finite as a double: only a
  // value too large is refused; one too small reads as zero.
  bool FiniteDouble(const char* start, size_t integer_digits) const {
    double value = 0;
    const std::errc error = std::from_chars(start, p_, value).ec;
    if (error != std::errc::result_out_of_range) return error == std::errc();
    // Out of range at either end; a large magnitude has a large decimal
    // exponent.
    const char* e = start;
    while (e < p_ && *e != 'e' && *e != 'E') ++e;
    long exponent = 0;
    if (e < p_) {
      bool negative = false;
      const char* q = e + 1;
      if (*q == '+' || *q == '-') negative = *q++ == '-';
      for (; q < p_ && exponent < 100000; ++q) exponent = exponent * 10 + (*q - '0');
      if (negative) exponent = -exponent;
    }
    const bool leading_zero = integer_digits == 1 && start[*start == '-' ? 1 : 0] == '0';
    return exponent + (leading_zero ? 0 : static_cast<long>(integer_digits)) <= 0;
  }

  // p_ on an element of the release array.
  bool ReadRelease() {
    if (*p_ != '{') return SkipValue() && Fail(Fault::kType);
    files_.clear();
    arena_.clear();
    Text version{};
    bool stable = false;
    const bool read = ReadObject([&](std::string_view key) {
      switch (ReleaseKeyOf(key)) {
        case ReleaseKey::kVersion: return ReadText(key, version);
        case ReleaseKey::kStable: return ReadBool(key, stable);
        case ReleaseKey::kFiles: return ReadFiles(key);
        case ReleaseKey::kOther: return SkipValue();
      }
      return SkipValue();
    });
    if (!read) return false;
    for (const FileRecord& file : files_) Emit(version, stable, file);
    return true;
  }

  bool ReadFiles(std::string_view key) {
    if (*p_ == 'n') return ReadAtom("null", Fault::kAtomNull);
    if (*p_ != '[') return WrongType(key);
    return ReadArray([&] {
      if (*p_ != '{') return SkipValue() && Fail(Fault::kType);
      // Filled where it is kept: a record is some 200 bytes.
      FileRecord& file = files_.emplace_back();
      return ReadObject([&](std::string_view field) { return ReadFileField(field, file); }, &file_keys_);
    });
  }

  bool ReadFileField(std::string_view key, FileRecord& file) {
    const FileKey field = FileKeyOf(key);
    if (field == FileKey::kSize) return ReadSize(key, file.size);
    if (field == FileKey::kOther) return SkipValue();
    // null leaves the field as it was.
    if (*p_ == 'n') return ReadAtom("null", Fault::kAtomNull);
    const auto index = static_cast<int>(field);
    if (!ReadText(key, file.texts[index])) return false;
    file.present |= 1u << index;
    return true;
  }

  // A text value: left in place unless it holds escapes, which are resolved
  // into the arena. null leaves the field as it was, as an absent key does.
  bool ReadText(std::string_view key, Text& out) {
    if (*p_ == 'n') return ReadAtom("null", Fault::kAtomNull);
    if (*p_ != '"') return WrongType(key);
    RawString raw;
    if (!ScanString(raw)) return false;
    if (!raw.escaped) {
      out = {raw.data, 0, raw.size, false};
      return true;
    }
    const size_t offset = arena_.size();
    Unescape(raw, arena_);
    out = {nullptr, offset, arena_.size() - offset, true};
    return true;
  }

  bool ReadBool(std::string_view key, bool& out) {
    switch (*p_) {
      case 'n': return ReadAtom("null", Fault::kAtomNull);
      case 't': out = true; return ReadAtom("true", Fault::kAtomTrue);
      case 'f': out = false; return ReadAtom("false", Fault::kAtomFalse);
      default: return WrongType(key);
    }
  }

  bool ReadSize(std::string_view key, uint64_t& out) {
    if (*p_ == 'n') return ReadAtom("null", Fault::kAtomNull);
    if (*p_ != '-' && (*p_ < '0' || *p_ > '9')) return WrongType(key);
    Number number;
    if (!ReadNumber(number)) return false;
    if (!number.integer) return FailField(Fault::kType, key);
    if (number.negative && number.magnitude != 0) return FailField(Fault::kRange, key);
    out = number.magnitude;
    return true;
  }

  kelp_index_text TextOf(const Text& text) const {
    if (text.escaped) return {arena_.data() + text.offset, text.size};
    return {text.raw != nullptr ? text.raw : "", text.size};
  }

  kelp_index_text TextOf(const FileRecord& file, FileKey field) const {
    const auto index = static_cast<int>(field);
    if ((file.present & (1u << index)) == 0) return {"", 0};
    return TextOf(file.texts[index]);
  }

  static bool Takes(const kelp_index_text& wanted, const kelp_index_text& text) {
    return wanted.size == 0 || (text.size == wanted.size && std::memcmp(text.data, wanted.data, text.size) == 0);
  }

  bool Wanted(const FileRecord& file) const {
    return Takes(wanted_.kind, TextOf(file, FileKey::kKind)) && Takes(wanted_.os, TextOf(file, FileKey::kOs)) &&
           Takes(wanted_.arch, TextOf(file, FileKey::kArch));
  }

  void Emit(const Text& release, bool stable, const FileRecord& file) {
    if (!Wanted(file)) return;
    const kelp_index_file out = {TextOf(release),
                                 stable ? 1 : 0,
                                 TextOf(file, FileKey::kFilename),
                                 TextOf(file, FileKey::kOs),
                                 TextOf(file, FileKey::kArch),
                                 TextOf(file, FileKey::kVersion),
                                 TextOf(file, FileKey::kSha256),
                                 file.size,
                                 TextOf(file, FileKey::kKind)};
    on_file_(context_, &out);
  }

  const char* p_ = nullptr;
  const char* end_ = nullptr;
  void* context_;
  OnFile on_file_;
  const kelp_index_wanted wanted_;
  int depth_ = 0;
  Phase phase_ = Phase::kStart;
  bool blocked_ = false;
  Fault fault_ = Fault::kNone;
  const char* failed_at_ = nullptr;
  std::string field_;
  std::string key_;
  std::string arena_;
  std::vector<FileRecord> files_;
  FileKeyGuess file_keys_;
};

IndexReader::IndexReader(void* context, OnFile on_file, const kelp_index_wanted& wanted)
    : impl_(std::make_unique<Impl>(context, on_file, wanted)) {}
IndexReader::~IndexReader() = default;
bool IndexReader::ReadRest(const char* text, size_t size) { return impl_->ReadRest(text, size); }
size_t IndexReader::ReadSome(const char* text, size_t size) { return impl_->ReadSome(text, size); }
bool IndexReader::blocked() const { return impl_->blocked(); }
std::string IndexReader::Error() const { return impl_->Error(); }

namespace {

int Parse(const char* text, size_t size, const kelp_index_wanted& wanted, void* context,
          void (*on_file)(void*, const kelp_index_file*), char** error) {
  IndexReader reader(context, on_file, wanted);
  return reader.ReadRest(text, size) ? 0 : Fail(error, reader.Error());
}

}  // namespace

int ParseIndex(const char* json, size_t size, const kelp_index_wanted& wanted, void* context,
               void (*on_file)(void* context, const kelp_index_file*), char** error) {
  return Guarded(error, [&] { return Parse(json, size, wanted, context, on_file, error); });
}

int ParseIndex(const char* json, size_t size, void* context, void (*on_file)(void* context, const kelp_index_file*),
               char** error) {
  return ParseIndex(json, size, kelp_index_wanted{}, context, on_file, error);
}

}  // namespace KELP_BYTES_NAMESPACE
}  // namespace kelp::net_module
