#pragma once

#include <string>
#include <string_view>

namespace ordo {

// -1, 0 or +1 as release name x orders before, alike or after y. Both names
// carry their "go" prefix; an invalid name orders before every valid one, and
// two invalid names order alike.
int Compare(const std::string& x, const std::string& y);

// True when s is a valid Go release name such as go1.22.3 or go1.21rc2.
// Anything from the first "-" on is ignored.
bool IsValid(const std::string& s);

// True when s names a language version: "go" and exactly two numbers, such
// as go1.22, with nothing after them.
bool IsLanguageVersion(const std::string& s);

// The language version that a stable release belongs to: go1.22 for go1.22.0
// and go1.22.3, go1.20 for go1.20. Empty for a pre-release (go1.22rc1), a
// name with a "-" suffix and an invalid name.
std::string StableLine(const std::string& name);

// Compares decimal numbers kept as text of any length: the shorter text is
// the smaller number, so empty text is smaller than "0".
int CmpInt(std::string_view x, std::string_view y);

}  // namespace ordo
