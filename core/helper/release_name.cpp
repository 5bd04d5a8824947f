#include "core/helper/release_name.hpp"

#include "ordo/ordo.hpp"

namespace kelp::helper {
namespace {

constexpr size_t kMaxLength = 64;

bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '+' || c == '_';
}

}  // namespace

std::optional<ReleaseName> ReleaseName::Parse(std::string_view text) {
  if (text.empty() || text.size() > kMaxLength || text[0] == '.') return std::nullopt;
  for (const char c : text)
    if (!IsNameByte(c)) return std::nullopt;
  std::string name(text);
  if (!ordo::IsValid(name)) return std::nullopt;
  return ReleaseName(std::move(name));
}

CheckedVersion CheckVersion(const std::string& v) {
  std::string name = v.size() >= 2 && v.compare(0, 2, "go") == 0 ? v : "go" + v;
  const bool valid = ordo::IsValid(name);
  return {std::move(name), valid};
}

}  // namespace kelp::helper
