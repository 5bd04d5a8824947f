#include "ordo/ordo.hpp"

namespace ordo {

int Compare(const std::string&, const std::string&) { return 0; }
bool IsValid(const std::string&) { return false; }
int CmpInt(const std::string& x, const std::string& y) {
  if (x == y) return 0;
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x < y ? -1 : 1;
}

}  // namespace ordo
