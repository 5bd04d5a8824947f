#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

  // The parts as numbers that order as the parts do, so that most
  // comparisons are a few integer ones; empty for a name with a number of
  // more than 18 digits or a pre-release kind of more than 8 letters, which
  // compares by its parts.
  using Packed = std::array<uint64_t, 5>;
  const std::optional<Packed>& packed() const { return packed_; }
  // The packed key of a name alone, without parsing it into text: a large
  // index holds tens of thousands of names.
  static std::optional<Packed> Pack(std::string_view name);
  // The same, and whether the name is valid (IsValid), from one parse.
  static std::optional<Packed> Pack(std::string_view name, bool& valid);

 private:
  internal::Version version_;
  std::optional<Packed> packed_;
};

namespace internal {

// The positions of the keys in the order that std::sort with Compare gives
// them, oldest first or with `descend` newest first.
std::vector<size_t> SortedOrder(const std::vector<SortKey>& keys, bool descend);

// Puts items[order[i]] at i for every i, in place; order is used up.
template <typename T>
void Permute(std::vector<T>& items, std::vector<size_t>& order) {
  for (size_t start = 0; start < items.size(); ++start) {
    if (order[start] == start) continue;
    T held = std::move(items[start]);
    size_t at = start;
    while (order[at] != start) {
      const size_t from = order[at];
      items[at] = std::move(items[from]);
      order[at] = at;
      at = from;
    }
    items[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace internal

// Sorts items by their keys (keys[i] that of items[i], made for instance
// while the items were read), oldest first or with `descend` newest first.
// The result is the order that std::sort with Compare gives, ties included:
// std::sort moves elements only by the outcomes of its comparisons, and
// those are the same.
template <typename T>
void SortByKeys(std::vector<T>& items, const std::vector<SortKey>& keys, bool descend) {
  std::vector<size_t> order = internal::SortedOrder(keys, descend);
  internal::Permute(items, order);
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
bool IsValid(std::string_view s);

// The pre-release kind and number of a valid name ("rc" and "2" of
// go1.21rc2); both empty for a release and for an invalid name.
std::pair<std::string_view, std::string_view> PreReleaseOf(std::string_view s);

// True when s names a language version: "go" and exactly two numbers, such
// as go1.22, with nothing after them.
bool IsLanguageVersion(const std::string& s);

// The language version that a stable release belongs to: go1.22 for go1.22.0
// and go1.22.3, go1.20 for go1.20. Empty for a pre-release (go1.22rc1), a
// name with a "-" suffix and an invalid name.
std::string StableLine(const std::string& name);

// The language version of any release, pre-releases included: go1.22 for
// go1.22.3 and go1.22rc1. Empty for a name with a "-" suffix and an invalid
// name.
std::string Line(const std::string& name);

// Compares decimal numbers kept as text of any length: the shorter text is
// the smaller number, so empty text is smaller than "0".
int CmpInt(std::string_view x, std::string_view y);

}  // namespace ordo
