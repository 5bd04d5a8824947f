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

// Compares decimal numbers kept as text of any length: the shorter text is
// the smaller number, so empty text is smaller than "0".
int CmpInt(std::string_view x, std::string_view y);

}  // namespace ordo
