#pragma once

#include <string>
#include <string_view>

// The parts of a release name, exposed for the ordering's own tests.
namespace ordo::internal {

// A parsed release name. Numbers stay decimal text so that no length
// overflows; the zero form (all fields empty) marks an invalid name.
struct Version {
  std::string Major;
  std::string Minor;
  std::string Patch;
  std::string PreKind;
  std::string PreNum;

  bool operator==(const Version&) const = default;
};

struct IntCut {
  std::string_view number;
  std::string_view rest;
  bool ok = false;
};

struct PreRelease {
  std::string_view kind;
  std::string_view number;
  bool ok = false;
};

// The name before its first "-" without the "go" prefix; empty text when the
// prefix is missing.
std::string_view stripGo(std::string_view s);

// The leading decimal number of s and what follows it; fails on no digit or
// a superfluous leading zero.
IntCut cutInt(std::string_view s);

// A pre-release suffix: letters a to z, then an optional decimal number.
PreRelease parsePreRelease(std::string_view s);

// The parts of a name as views into it, all empty when absent.
struct Parts {
  std::string_view major, minor, patch, pre_kind, pre_num;
};

// The parts of a name without its prefix; false when it is invalid.
bool parseParts(std::string_view s, Parts& parts);

// The parts of a name without its prefix; the zero form when invalid.
Version parse(std::string_view s);

bool isValid(const Version& v);

// Orders two parsed names.
int compare(const Version& x, const Version& y);

// Orders two names without their prefix.
int compare(std::string_view x, std::string_view y);

}  // namespace ordo::internal
