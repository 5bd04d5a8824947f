#include "ordo/ordo.hpp"

#include "ordo/parse.hpp"

namespace ordo {
namespace internal {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// Every failure of parse gives the zero form.
constexpr Version kInvalid{};

Version WithPreRelease(Version v, std::string_view rest) {
  const PreRelease pre = parsePreRelease(rest);
  if (!pre.ok) return kInvalid;
  v.PreKind = pre.kind;
  v.PreNum = pre.number;
  return v;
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

}  // namespace

std::string_view stripGo(std::string_view s) {
  s = s.substr(0, s.find('-'));
  if (s.size() < 2 || s.substr(0, 2) != "go") return {};
  return s.substr(2);
}

IntCut cutInt(std::string_view s) {
  size_t digits = 0;
  while (digits < s.size() && IsDigit(s[digits])) ++digits;
  if (digits == 0 || (s[0] == '0' && digits > 1)) return {};
  return {s.substr(0, digits), s.substr(digits), true};
}

PreRelease parsePreRelease(std::string_view s) {
  size_t letters = 0;
  for (; letters < s.size() && !IsDigit(s[letters]); ++letters)
    if (!IsLower(s[letters])) return {};
  if (letters == 0) return {};
  const std::string_view kind = s.substr(0, letters);
  if (letters == s.size()) return {kind, {}, true};
  const IntCut number = cutInt(s.substr(letters));
  if (!number.ok || !number.rest.empty()) return {};
  return {kind, number.number, true};
}

Version parse(std::string_view s) {
  Version v;
  const IntCut major = cutInt(s);
  if (!major.ok) return kInvalid;
  v.Major = major.number;
  if (major.rest.empty()) {
    v.Minor = "0";
    v.Patch = "0";
    return v;
  }
  if (major.rest[0] != '.') return kInvalid;
  const IntCut minor = cutInt(major.rest.substr(1));
  if (!minor.ok) return kInvalid;
  v.Minor = minor.number;
  if (minor.rest.empty()) {
    // Before Go 1.21 the first release of a minor version had no ".0".
    if (CmpInt(v.Minor, "21") < 0) v.Patch = "0";
    return v;
  }
  if (minor.rest[0] != '.') return WithPreRelease(std::move(v), minor.rest);
  const IntCut patch = cutInt(minor.rest.substr(1));
  if (!patch.ok) return kInvalid;
  v.Patch = patch.number;
  if (patch.rest.empty()) return v;
  return WithPreRelease(std::move(v), patch.rest);
}

bool isValid(const Version& v) { return !(v == kInvalid); }

int compare(std::string_view x, std::string_view y) {
  const Version vx = parse(x);
  const Version vy = parse(y);
  if (int c = CmpInt(vx.Major, vy.Major); c != 0) return c;
  if (int c = CmpInt(vx.Minor, vy.Minor); c != 0) return c;
  if (int c = CmpInt(vx.Patch, vy.Patch); c != 0) return c;
  if (vx.PreKind != vy.PreKind) return ComparePreKind(vx, vy);
  return CmpInt(vx.PreNum, vy.PreNum);
}

}  // namespace internal

int Compare(const std::string& x, const std::string& y) {
  return internal::compare(internal::stripGo(x), internal::stripGo(y));
}

bool IsValid(const std::string& s) { return internal::isValid(internal::parse(internal::stripGo(s))); }

int CmpInt(const std::string& x, const std::string& y) {
  if (x == y) return 0;
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x < y ? -1 : 1;
}

}  // namespace ordo
