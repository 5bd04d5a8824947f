// Three release names, one per line: Compare must order them as a total
// preorder that agrees with IsValid and with their sort keys, whatever the
// bytes.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ordo/ordo.hpp"
#include "ordo/parse.hpp"

namespace {

using Names = std::array<std::string, 3>;

Names Split(std::string_view text) {
  Names names;
  for (std::string& name : names) {
    const size_t end = text.find('\n');
    name = std::string(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return names;
}

int Sign(int c) { return (c > 0) - (c < 0); }

void Check(bool holds) {
  if (!holds) std::abort();
}

void CheckPair(const std::string& a, const std::string& b) {
  const int ab = ordo::Compare(a, b);
  Check(ab == -1 || ab == 0 || ab == 1);
  Check(Sign(ab) == -Sign(ordo::Compare(b, a)));
  Check(Compare(ordo::SortKey(a), ordo::SortKey(b)) == ab);
  const bool valid_a = ordo::IsValid(a);
  const bool valid_b = ordo::IsValid(b);
  if (ab == 0) {
    Check(valid_a == valid_b);
    // Alike means the same parts: no two different releases tie.
    namespace in = ordo::internal;
    Check(in::parse(in::stripGo(a)) == in::parse(in::stripGo(b)));
  }
  if (valid_a && !valid_b) Check(ab > 0);
}

void CheckTransitive(const std::string& a, const std::string& b, const std::string& c) {
  if (ordo::Compare(a, b) <= 0 && ordo::Compare(b, c) <= 0) Check(ordo::Compare(a, c) <= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Names n = Split(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& a : n)
    for (const std::string& b : n) CheckPair(a, b);
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& o : orders) CheckTransitive(n[o[0]], n[o[1]], n[o[2]]);
  return 0;
}
