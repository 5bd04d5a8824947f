#include "core/version/own_layout.hpp"

#include <cstdint>
#include <string_view>

#include "core/helper/utf8.hpp"

namespace kelp::version {
namespace {

// Walks the text line by line; every step either matches or gives up.
class LayoutReader {
 public:
  explicit LayoutReader(std::string_view text) : rest_(text) {}

  bool AtEnd() const { return rest_.empty(); }

  bool Peek(std::string_view expected) const { return rest_.substr(0, expected.size()) == expected; }

  bool Literal(std::string_view expected) {
    if (rest_.substr(0, expected.size()) != expected) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }

  // A literal string: '...' without a quote, CR, LF or control byte but tab.
  bool QuotedText(std::string& out) {
    if (!Literal("'")) return false;
    const size_t end = rest_.find('\'');
    if (end == std::string_view::npos) return false;
    const std::string_view body = rest_.substr(0, end);
    for (size_t i = 0; i < body.size();) {
      const auto c = static_cast<unsigned char>(body[i]);
      if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
      // Paths and names are mostly ASCII: one byte each, no sequence to read.
      if (c < 0x80) {
        ++i;
        continue;
      }
      const size_t length = helper::Utf8Sequence(body.substr(i));
      if (length == 0) return false;
      i += length;
    }
    out.assign(rest_.substr(0, end));
    rest_.remove_prefix(end + 1);
    return true;
  }

  // A table key: bare letters, digits, "-" and "_", or a literal string.
  bool Key(std::string& out) {
    if (!rest_.empty() && rest_[0] == '\'') return QuotedText(out) && !out.empty();
    size_t n = 0;
    while (n < rest_.size() && IsBare(rest_[n])) ++n;
    if (n == 0) return false;
    out.assign(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return true;
  }

  // A decimal integer as our writer writes it: no sign, no leading zero.
  bool Number(uint64_t& out) {
    size_t n = 0;
    while (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9') ++n;
    if (n == 0 || n > 19 || (n > 1 && rest_[0] == '0')) return false;
    out = 0;
    for (size_t i = 0; i < n; ++i) out = out * 10 + static_cast<uint64_t>(rest_[i] - '0');
    if (out > static_cast<uint64_t>(INT64_MAX)) return false;
    rest_.remove_prefix(n);
    return true;
  }

 private:
  static bool IsBare(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  }

  std::string_view rest_;
};

bool StringField(LayoutReader& reader, std::string_view key, std::string& out) {
  return reader.Literal(key) && reader.Literal(" = ") && reader.QuotedText(out) && reader.Literal("\n");
}

bool Record(LayoutReader& reader, Version& v) {
  return StringField(reader, "filename", v.Filename) && StringField(reader, "os", v.Os) &&
         StringField(reader, "arch", v.Arch) && StringField(reader, "version", v.Version) &&
         StringField(reader, "sha256", v.Sha256) && reader.Literal("size = ") && reader.Number(v.Size) &&
         reader.Literal("\n") && StringField(reader, "kind", v.Kind) && StringField(reader, "path", v.Path) &&
         (!reader.Peek("source = ") || StringField(reader, "source", v.Source));
}

}  // namespace

std::optional<Store> ReadOwnLayout(const std::string& text) {
  LayoutReader reader(text);
  if (!reader.Literal("[store]\n")) return std::nullopt;
  Store store;
  std::string previous;
  while (!reader.AtEnd()) {
    if (!store.Versions.empty() && !reader.Literal("\n")) return std::nullopt;
    std::string key;
    if (!reader.Literal("[store.") || !reader.Key(key) || !reader.Literal("]\n")) return std::nullopt;
    // Keys in strictly rising byte order, as the writer puts them: no
    // duplicates to settle.
    if (!store.Versions.empty() && key <= previous) return std::nullopt;
    Version v;
    if (!Record(reader, v)) return std::nullopt;
    previous = key;
    store.Versions.emplace_hint(store.Versions.end(), std::move(key), std::move(v));
  }
  return store;
}

}  // namespace kelp::version
