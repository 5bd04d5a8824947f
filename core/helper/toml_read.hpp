#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pkg/errorx/result.hpp"

namespace kelp::helper {

// A read-only view of one TOML table. A key is found by its exact name or,
// failing that, by a key whose lower-cased name equals it. Errors name the
// file and the dotted key.
class TomlTable {
 public:
  // The string under key, or empty text when absent.
  errorx::Result<std::string> GetString(const std::string& key) const;
  // The non-negative integer under key, or 0 when absent.
  errorx::Result<uint64_t> GetUnsigned(const std::string& key) const;
  // The sub-table under key; an absent key gives an empty table.
  errorx::Result<TomlTable> GetTable(const std::string& key) const;
  // The keys of this table, in the file's order.
  std::vector<std::string> Keys() const;

 private:
  friend errorx::Result<TomlTable> ParseToml(const std::string& text, const std::string& path);
  TomlTable(std::shared_ptr<const void> document, const void* table, std::string path, std::string prefix);
  const void* Find(const std::string& key) const;
  std::string Where(const std::string& key) const;

  std::shared_ptr<const void> document_;
  const void* table_ = nullptr;  // a toml::table inside document_, or null for an empty table
  std::string path_;
  std::string prefix_;
};

// Parses a whole TOML document; the error names `path` and the position.
errorx::Result<TomlTable> ParseToml(const std::string& text, const std::string& path);

}  // namespace kelp::helper
