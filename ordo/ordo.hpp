#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "ordo/parse.hpp"

namespace ordo {

// -1, 0 or +1 as release name x orders before, alike or after y. Both names
// carry their "go" prefix; an invalid name orders before every valid one, and
// two invalid names order alike.
int Compare(const std::string& x, const std::string& y);

// A release name parsed once: sorting many names with Compare parses both
// names on every comparison. Keys order exactly as their names do.
class SortKey {
 public:
  explicit SortKey(const std::string& name);
  friend int Compare(const SortKey& x, const SortKey& y);

 private:
  internal::Version version_;
};

// Sorts items by their keys (keys[i] that of items[i], made for instance
// while the items were read), oldest first or with `descend` newest first.
// The result is the order that std::sort with Compare gives, ties included:
// std::sort moves elements only by the outcomes of its comparisons, and
// those are the same.
template <typename T>
void SortByKeys(std::vector<T>& items, const std::vector<SortKey>& keys, bool descend) {
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int c = Compare(keys[a], keys[b]);
    return descend ? c > 0 : c < 0;
  });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

// Sorts items by the release name that name(item) gives, as SortByKeys
// does, parsing each name once.
template <typename T, typename NameOf>
void SortByName(std::vector<T>& items, NameOf name, bool descend) {
  std::vector<SortKey> keys;
  keys.reserve(items.size());
  for (const T& item : items) keys.emplace_back(name(item));
  SortByKeys(items, keys, descend);
}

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
