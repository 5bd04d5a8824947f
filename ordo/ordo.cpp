#include "ordo/ordo.hpp"

#include <algorithm>
#include <numeric>

#include "ordo/parse.hpp"

namespace ordo {
namespace internal {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// Every failure of parse gives the zero form.
const Version kInvalid{};

bool WithPreRelease(Parts& parts, std::string_view rest) {
  const PreRelease pre = parsePreRelease(rest);
  if (!pre.ok) return false;
  parts.pre_kind = pre.kind;
  parts.pre_num = pre.number;
  return true;
}

// The kinds decide the order only when they differ. With a patch number a
// pre-release precedes its release (go1.21.3rc1 < go1.21.3); without one the
// bare name precedes its pre-releases (go1.21 < go1.21rc1), as byte order of
// the kinds gives.
int ComparePreKind(const Version& x, const Version& y) {
  if (!x.Patch.empty()) {
    if (x.PreKind.empty()) return 1;
    if (y.PreKind.empty()) return -1;
  }
  return x.PreKind < y.PreKind ? -1 : 1;
}

// Inlined where names are parsed: an index holds tens of thousands, and
// the calls cost as much as the cutting.
inline IntCut CutInt(std::string_view s) {
  size_t digits = 0;
  while (digits < s.size() && IsDigit(s[digits])) ++digits;
  if (digits == 0 || (s[0] == '0' && digits > 1)) return {};
  return {std::string_view(s.data(), digits), std::string_view(s.data() + digits, s.size() - digits), true};
}

inline std::string_view StripGo(std::string_view s) {
  const size_t dash = s.find('-');
  if (dash != std::string_view::npos) s = std::string_view(s.data(), dash);
  if (s.size() < 2 || s[0] != 'g' || s[1] != 'o') return {};
  return std::string_view(s.data() + 2, s.size() - 2);
}

}  // namespace

std::string_view stripGo(std::string_view s) { return StripGo(s); }

IntCut cutInt(std::string_view s) { return CutInt(s); }

PreRelease parsePreRelease(std::string_view s) {
  size_t letters = 0;
  for (; letters < s.size() && !IsDigit(s[letters]); ++letters)
    if (!IsLower(s[letters])) return {};
  if (letters == 0) return {};
  const std::string_view kind = s.substr(0, letters);
  if (letters == s.size()) return {kind, {}, true};
  const IntCut number = CutInt(s.substr(letters));
  if (!number.ok || !number.rest.empty()) return {};
  return {kind, number.number, true};
}

bool parseParts(std::string_view s, Parts& parts) {
  const IntCut major = CutInt(s);
  if (!major.ok) return false;
  parts.major = major.number;
  if (major.rest.empty()) {
    parts.minor = "0";
    parts.patch = "0";
    return true;
  }
  if (major.rest[0] != '.') return false;
  const IntCut minor = CutInt(major.rest.substr(1));
  if (!minor.ok) return false;
  parts.minor = minor.number;
  if (minor.rest.empty()) {
    // Before Go 1.21 the first release of a minor version had no ".0".
    if (CmpInt(parts.minor, "21") < 0) parts.patch = "0";
    return true;
  }
  if (minor.rest[0] != '.') return WithPreRelease(parts, minor.rest);
  const IntCut patch = CutInt(minor.rest.substr(1));
  if (!patch.ok) return false;
  parts.patch = patch.number;
  if (patch.rest.empty()) return true;
  return WithPreRelease(parts, patch.rest);
}

Version parse(std::string_view s) {
  Parts parts;
  if (!parseParts(s, parts)) return kInvalid;
  return {std::string(parts.major), std::string(parts.minor), std::string(parts.patch), std::string(parts.pre_kind),
          std::string(parts.pre_num)};
}

bool isValid(const Version& v) { return !(v == kInvalid); }

int compare(const Version& vx, const Version& vy) {
  if (int c = CmpInt(vx.Major, vy.Major); c != 0) return c;
  if (int c = CmpInt(vx.Minor, vy.Minor); c != 0) return c;
  if (int c = CmpInt(vx.Patch, vy.Patch); c != 0) return c;
  if (vx.PreKind != vy.PreKind) return ComparePreKind(vx, vy);
  return CmpInt(vx.PreNum, vy.PreNum);
}

int compare(std::string_view x, std::string_view y) { return compare(parse(x), parse(y)); }

}  // namespace internal

int Compare(const std::string& x, const std::string& y) {
  return internal::compare(internal::stripGo(x), internal::stripGo(y));
}

namespace {

constexpr size_t kNarrowDigits = 18;
constexpr size_t kNarrowKind = 8;

// A decimal part as a number one above its value, 0 when absent, so that an
// absent part orders first as its empty text does; false when too long.
bool PackNumber(std::string_view digits, uint64_t& out) {
  if (digits.size() > kNarrowDigits) return false;
  uint64_t value = 0;
  for (const char c : digits) value = value * 10 + static_cast<uint64_t>(c - '0');
  out = digits.empty() ? 0 : value + 1;
  return true;
}

// A pre-release kind as its letters from the high byte down, so that numbers
// order as the texts do. Without a kind a release follows its pre-releases
// when it has a patch number and precedes them when it has none, the
// exceptions ComparePreKind makes.
bool PackKind(const internal::Parts& v, uint64_t& out) {
  if (v.pre_kind.empty()) {
    out = v.patch.empty() ? 0 : UINT64_MAX;
    return true;
  }
  if (v.pre_kind.size() > kNarrowKind) return false;
  out = 0;
  for (size_t i = 0; i < v.pre_kind.size(); ++i)
    out |= uint64_t{static_cast<unsigned char>(v.pre_kind[i])} << (56 - 8 * i);
  return true;
}

int Order(const SortKey::Packed& x, const SortKey::Packed& y) {
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

}  // namespace

SortKey::SortKey(const std::string& name) : version_(internal::parse(internal::stripGo(name))), packed_(Pack(name)) {}

// An invalid name packs as the zero form does: all parts empty.
std::optional<SortKey::Packed> SortKey::Pack(std::string_view name) {
  bool valid = false;
  return Pack(name, valid);
}

std::optional<SortKey::Packed> SortKey::Pack(std::string_view name, bool& valid) {
  internal::Parts parts;
  valid = internal::parseParts(internal::StripGo(name), parts);
  if (!valid) parts = {};
  Packed packed;
  if (PackNumber(parts.major, packed[0]) && PackNumber(parts.minor, packed[1]) && PackNumber(parts.patch, packed[2]) &&
      PackKind(parts, packed[3]) && PackNumber(parts.pre_num, packed[4]))
    return packed;
  return std::nullopt;
}

int Compare(const SortKey& x, const SortKey& y) {
  if (!x.packed_ || !y.packed_) return internal::compare(x.version_, y.version_);
  return Order(*x.packed_, *y.packed_);
}

namespace internal {

std::vector<size_t> SortedOrder(const std::vector<SortKey>& keys, bool descend) {
  auto before = [descend](int c) { return descend ? c > 0 : c < 0; };
  std::vector<size_t> order(keys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  const bool all_packed =
      std::all_of(keys.begin(), keys.end(), [](const SortKey& key) { return key.packed().has_value(); });
  if (!all_packed) {
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return before(Compare(keys[a], keys[b])); });
    return order;
  }
  // The keys beside their positions, sorted as they are: every comparison
  // stays within the two elements, not two keys elsewhere in memory.
  struct Entry {
    SortKey::Packed key;
    size_t position;
  };
  std::vector<Entry> entries;
  entries.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) entries.push_back({*keys[i].packed(), i});
  std::sort(entries.begin(), entries.end(),
            [&](const Entry& a, const Entry& b) { return before(Order(a.key, b.key)); });
  for (size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].position;
  return order;
}

}  // namespace internal

bool IsValid(std::string_view s) {
  internal::Parts parts;
  return internal::parseParts(internal::StripGo(s), parts);
}

std::pair<std::string_view, std::string_view> PreReleaseOf(std::string_view s) {
  internal::Parts parts;
  if (!internal::parseParts(internal::StripGo(s), parts)) return {};
  return {parts.pre_kind, parts.pre_num};
}

bool IsLanguageVersion(const std::string& s) {
  if (s.find('-') != std::string::npos) return false;
  const internal::IntCut major = internal::cutInt(internal::stripGo(s));
  if (!major.ok || major.rest.empty() || major.rest[0] != '.') return false;
  const internal::IntCut minor = internal::cutInt(major.rest.substr(1));
  return minor.ok && minor.rest.empty();
}

std::string StableLine(const std::string& name) {
  if (name.find('-') != std::string::npos) return {};
  const internal::Version v = internal::parse(internal::stripGo(name));
  if (!internal::isValid(v) || !v.PreKind.empty()) return {};
  return "go" + v.Major + "." + v.Minor;
}

std::string Line(const std::string& name) {
  if (name.find('-') != std::string::npos) return {};
  const internal::Version v = internal::parse(internal::stripGo(name));
  if (!internal::isValid(v)) return {};
  return "go" + v.Major + "." + v.Minor;
}

int CmpInt(std::string_view x, std::string_view y) {
  if (x == y) return 0;
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x < y ? -1 : 1;
}

}  // namespace ordo
