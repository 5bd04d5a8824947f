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

namespace {

bool HasReleaseNameBytes(std::string_view text) {
  if (text.empty() || text.size() > kMaxLength || text[0] == '.') return false;
  for (const char c : text)
    if (!IsNameByte(c)) return false;
  return true;
}

}  // namespace

bool IsReleaseName(std::string_view text) { return HasReleaseNameBytes(text) && ordo::IsValid(text); }

bool IsReleaseName(std::string_view text, std::optional<ordo::SortKey::Packed>& key) {
  if (!HasReleaseNameBytes(text)) return false;
  bool valid = false;
  key = ordo::SortKey::Pack(text, valid);
  return valid;
}

std::optional<ReleaseName> ReleaseName::Parse(std::string_view text) {
  if (!IsReleaseName(text)) return std::nullopt;
  return ReleaseName(std::string(text));
}

CheckedVersion CheckVersion(const std::string& v) {
  std::string name = v.size() >= 2 && v.compare(0, 2, "go") == 0 ? v : "go" + v;
  // ordo orders any lower-case word as a pre-release kind, but Go publishes
  // only numbered betas and release candidates: 1.2x is a typing slip that
  // no index can answer, refused before anything is fetched.
  const auto [kind, number] = ordo::PreReleaseOf(name);
  const bool valid = ordo::IsValid(name) && (kind.empty() || ((kind == "beta" || kind == "rc") && !number.empty()));
  return {std::move(name), valid};
}

}  // namespace kelp::helper
