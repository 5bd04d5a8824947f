/*
 * Builds the file names kelp writes and recognises them again, by text alone and without touching
 * the disk. Builders and recognisers share their marks and suffixes, so a change to one side has
 * to be matched on the other. The temporary, trash and claim forms are peeled from the outside in,
 * until a base is left that must be a release name or, for temporaries, another known file.
 */
#include "core/root/owned_names.hpp"

#include <algorithm>
#include <cstdint>

#include "core/helper/file.hpp"
#include "core/platform.hpp"
#include "pkg/errorx/error.hpp"

namespace kelp::root {
namespace {

// The random part that mkstemp and mkdtemp put in place of "XXXXXX".
constexpr size_t kUniqueLength = 6;
using helper::kTempMark;
constexpr std::string_view kAsideSuffix = ".old";
constexpr std::string_view kClaimSuffix = ".claim";

bool IsUniqueByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The text must be longer than the suffix, so the part before it is never empty: ".claim" does not
// end with ".claim" here.
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A resumable download's file or its info file.
bool IsPartialName(std::string_view name) {
  // The order does not matter, as a name ending in ".partial.info" does not end in ".partial".
  for (const std::string_view suffix : {kPartialSuffix, kPartialInfoSuffix})
    if (EndsWith(name, suffix) && IsArchiveFileName(name.substr(0, name.size() - suffix.size()))) return true;
  return false;
}

// Files kelp replaces atomically in the root, the cache or the configuration
// directory.
bool IsOwnedFileBase(std::string_view base) {
  return base == kStoreFileName || base == "config.toml" || base == kCurrentLinkName || base == kIndexCacheName ||
         IsIndexCacheName(base) || IsPartialName(base);
}

constexpr std::string_view kIndexPrefix = "index-";
constexpr size_t kIndexDigits = 16;

// FNV-1a: no secret is at stake, only a short name that differs by URL, and
// the light commands that read the copy load no digest code.
std::string IndexStem(std::string_view url) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : url) {
    // Without the cast, a byte above 0x7F could be sign-extended and change the upper bits of the
    // hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  // Padded with zeros to 16 digits, the fixed width that IsIndexCacheName expects.
  return errorx::Sprintf("%s%016llx", std::string(kIndexPrefix).c_str(), static_cast<unsigned long long>(hash));
}

// The current link is made under a name with the process id behind the
// mark, since mkstemp makes no links.
bool IsCurrentLinkTemporary(std::string_view name) {
  const std::string prefix = helper::TempPrefix(kCurrentLinkName);
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  for (const char c : name.substr(prefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string ArchiveFileName(const std::string& release) {
  return errorx::Sprintf("%s.%s-%s.%s", release.c_str(), platform::kGoos, platform::kGoarch,
                         platform::ArchiveExtension(platform::kGoos));
}

std::string ModuleZipFileName(const std::string& release) {
  return errorx::Sprintf("v0.0.1-%s.%s-%s.zip", release.c_str(), platform::kGoos, platform::kGoarch);
}

// An empty release makes the builders yield just the fixed text around a name, so both forms are
// checked against what they would write.
bool IsArchiveFileName(std::string_view name) {
  const std::string module_prefix = "v0.0.1-";
  // On linux-amd64 the builder gives "v0.0.1-.linux-amd64.zip", and dropping the 7 characters of
  // the prefix leaves ".linux-amd64.zip".
  const std::string module_suffix = ModuleZipFileName("").substr(module_prefix.size());
  // The length test keeps prefix and suffix from overlapping and leaves at least one character for
  // the release.
  if (name.size() > module_prefix.size() + module_suffix.size() &&
      name.substr(0, module_prefix.size()) == module_prefix &&
      name.substr(name.size() - module_suffix.size()) == module_suffix)
    return helper::IsReleaseName(
        name.substr(module_prefix.size(), name.size() - module_prefix.size() - module_suffix.size()));
  const std::string suffix = ArchiveFileName("");
  if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) return false;
  return helper::IsReleaseName(name.substr(0, name.size() - suffix.size()));
}

std::string IndexCacheName(std::string_view url) { return IndexStem(url) + ".json"; }

std::string IndexNamesName(std::string_view url) { return IndexStem(url) + ".names"; }

std::string IndexArchivesName(std::string_view url) { return IndexStem(url) + ".archives"; }

bool IsIndexCacheName(std::string_view name) {
  for (const std::string_view suffix :
       {std::string_view(".json"), std::string_view(".names"), std::string_view(".archives")}) {
    // For ".json" the length must be 6 + 16 + 5 = 27. With it exact, the cuts below stay within
    // the name.
    if (name.size() != kIndexPrefix.size() + kIndexDigits + suffix.size()) continue;
    if (name.substr(0, kIndexPrefix.size()) != kIndexPrefix || !EndsWith(name, suffix)) continue;
    const std::string_view digits = name.substr(kIndexPrefix.size(), kIndexDigits);
    // Lower case only, as IndexStem writes them.
    if (std::all_of(digits.begin(), digits.end(),
                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
      return true;
  }
  return false;
}

bool IsOwnedCacheName(std::string_view name) {
  return IsArchiveFileName(name) || name == kIndexCacheName || IsIndexCacheName(name) || IsPartialName(name) ||
         IsOwnedTemporaryName(name);
}

bool IsOwnedTemporaryName(std::string_view name) {
  // Tested first, since a process id need not have the six characters demanded below.
  if (IsCurrentLinkTemporary(name)) return true;
  // One ".old" is dropped, and the rest must be a full temporary name by itself.
  if (name.size() > kAsideSuffix.size() && name.substr(name.size() - kAsideSuffix.size()) == kAsideSuffix)
    name.remove_suffix(kAsideSuffix.size());
  if (name.size() < 1 + kTempMark.size() + kUniqueLength || name[0] != '.') return false;
  const std::string_view unique = name.substr(name.size() - kUniqueLength);
  for (const char c : unique)
    if (!IsUniqueByte(c)) return false;
  // ".go1.22.3.tmp-Ab12xZ" has the unique part "Ab12xZ", leaving "go1.22.3.tmp-" here and
  // "go1.22.3" as the base.
  const std::string_view marked = name.substr(1, name.size() - 1 - kUniqueLength);
  if (marked.size() <= kTempMark.size() || marked.substr(marked.size() - kTempMark.size()) != kTempMark) return false;
  const std::string_view base = marked.substr(0, marked.size() - kTempMark.size());
  return helper::IsReleaseName(base) || IsArchiveFileName(base) || IsOwnedFileBase(base);
}

// The unique part must be six ASCII letters or digits, or TrashedRelease will not know the name
// again.
std::string TrashName(const std::string& release, const std::string& unique) {
  return "." + release + std::string(kTrashMark) + unique;
}

std::string TrashedRelease(std::string_view name) {
  if (name.size() < 1 + kTrashMark.size() + kUniqueLength || name[0] != '.') return {};
  const std::string_view unique = name.substr(name.size() - kUniqueLength);
  for (const char c : unique)
    if (!IsUniqueByte(c)) return {};
  const std::string_view marked = name.substr(1, name.size() - 1 - kUniqueLength);
  // From ".go1.22.3.trash-Ab12xZ" this sees "go1.22.3.trash-". The mark differs from that of
  // temporaries, which keeps a sweep away from these trees.
  if (!EndsWith(marked, kTrashMark)) return {};
  const std::string_view release = marked.substr(0, marked.size() - kTrashMark.size());
  return helper::IsReleaseName(release) ? std::string(release) : std::string();
}

// With no unique part, a release has just one claim name.
std::string ClaimName(const std::string& release) { return "." + release + std::string(kClaimSuffix); }

std::string ClaimedRelease(std::string_view name) {
  if (name.empty() || name[0] != '.' || !EndsWith(name, kClaimSuffix)) return {};
  const std::string_view release = name.substr(1, name.size() - 1 - kClaimSuffix.size());
  return helper::IsReleaseName(release) ? std::string(release) : std::string();
}

}  // namespace kelp::root
