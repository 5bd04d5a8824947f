#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ordo/ordo.hpp"

namespace kelp::helper {

// A Go release name with its "go" prefix that is valid for ordering and safe
// as one path element, one URL path segment and one PATH entry: ASCII
// letters, digits, ".", "-", "+" and "_", not starting with ".", at most 64
// bytes. The readers of the index and of store.toml keep only records with
// such a name, so every file or URL built from a record's name is safe.
class ReleaseName {
 public:
  // nullopt for any text that breaks the rule above or that ordo does not
  // take for a release (go1.22.3-/../x, go1.22:x, 1.22.3).
  static std::optional<ReleaseName> Parse(std::string_view text);

  const std::string& str() const { return name_; }
  const char* c_str() const { return name_.c_str(); }
  bool operator==(const ReleaseName& other) const = default;

 private:
  explicit ReleaseName(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// Whether Parse would take text, without a copy of it: readers check every
// name of an index.
bool IsReleaseName(std::string_view text);
// The same, with the name's packed sort key (ordo::SortKey::Pack) from the
// same parse: a reader of tens of thousands of names parses each once.
bool IsReleaseName(std::string_view text, std::optional<ordo::SortKey::Packed>& key);

struct CheckedVersion {
  std::string name;  // the release name with its "go" prefix
  bool valid = false;
};

// Turns what a user typed (1.22.3 or go1.22.3) into a release name and tells
// whether it is a valid one: ordered by ordo, and a pre-release only as a
// numbered beta or rc. A "-" suffix stays in the name.
CheckedVersion CheckVersion(const std::string& v);

}  // namespace kelp::helper
