/*
 * Reads TOML through toml++ and offers typed lookups that report problems as error results.
 * ParseToml moves the parsed document into shared ownership and wraps its root; GetTable makes
 * further views that share that document, so a sub-table stays valid after the view it came from
 * is gone. The getters go through Find, give a default for an absent key and an error for a value
 * of the wrong type.
 */
#include "core/helper/toml_read.hpp"

// These must precede the include to take effect. With exceptions off, toml::parse returns a result
// that has to be tested before its table is taken.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include <cctype>

namespace kelp {

using errorx::Plainf;
using errorx::Result;

namespace {

const toml::table* AsTable(const void* p) { return static_cast<const toml::table*>(p); }

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast matters because tolower is undefined for negative values other than EOF, which a
  // plain char from 0x80 up may have.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const char* TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    default: return "a date or time";
  }
}

}  // namespace

TomlTable::TomlTable(std::shared_ptr<const void> document, const void* table, std::string path, std::string prefix)
    : document_(std::move(document)), table_(table), path_(std::move(path)), prefix_(std::move(prefix)) {}

const void* TomlTable::Find(const std::string& key) const {
  if (table_ == nullptr) return nullptr;
  const toml::table& table = *AsTable(table_);
  if (const toml::node* exact = table.get(key)) return exact;
  // Only the document's name is lowered, so a caller must pass a lower-case key to match here:
  // "path" finds Path, but "Path" does not find path.
  for (const auto& [name, node] : table)
    if (Lower(name.str()) == key) return &node;
  return nullptr;
}

std::string TomlTable::Where(const std::string& key) const { return prefix_.empty() ? key : prefix_ + "." + key; }

Result<std::string> TomlTable::GetString(const std::string& key) const {
  const auto* node = static_cast<const toml::node*>(Find(key));
  if (node == nullptr) return std::string();
  if (const auto* value = node->as_string()) return std::string(value->get());
  return Plainf("%s: %s: expected a string, found %s", path_.c_str(), Where(key).c_str(), TypeName(*node));
}

Result<uint64_t> TomlTable::GetUnsigned(const std::string& key) const {
  const auto* node = static_cast<const toml::node*>(Find(key));
  if (node == nullptr) return uint64_t{0};
  const auto* value = node->as_integer();
  if (value == nullptr)
    return Plainf("%s: %s: expected an integer, found %s", path_.c_str(), Where(key).c_str(), TypeName(*node));
  // Tested before the cast below, which would turn -1 into 18446744073709551615.
  if (value->get() < 0)
    return Plainf("%s: %s: expected a non-negative integer, found %lld", path_.c_str(), Where(key).c_str(),
                  static_cast<long long>(value->get()));
  return static_cast<uint64_t>(value->get());
}

Result<TomlTable> TomlTable::GetTable(const std::string& key) const {
  const auto* node = static_cast<const toml::node*>(Find(key));
  // The null table still carries path and prefix, so lookups can be chained through absent tables
  // and end in defaults.
  if (node == nullptr) return TomlTable(document_, nullptr, path_, Where(key));
  if (const auto* table = node->as_table()) return TomlTable(document_, table, path_, Where(key));
  return Plainf("%s: %s: expected a table, found %s", path_.c_str(), Where(key).c_str(), TypeName(*node));
}

std::vector<std::string> TomlTable::Keys() const {
  std::vector<std::string> keys;
  if (table_ == nullptr) return keys;
  for (const auto& [name, node] : *AsTable(table_)) keys.emplace_back(name.str());
  return keys;
}

Result<TomlTable> ParseToml(const std::string& text, const std::string& path) {
  toml::parse_result parsed = toml::parse(text, path);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    return Plainf("%s: invalid TOML at line %u, column %u: %.*s", path.c_str(),
                  static_cast<unsigned>(error.source().begin.line), static_cast<unsigned>(error.source().begin.column),
                  static_cast<int>(error.description().size()), error.description().data());
  }
  auto document = std::make_shared<toml::table>(std::move(parsed).table());
  const toml::table* root = document.get();
  // The aliasing constructor shares ownership of the whole document while pointing at its root
  // table.
  return TomlTable(std::shared_ptr<const void>(document, root), root, path, "");
}

}  // namespace kelp
