#include "cmd/kelp/search.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "cmd/kelp/commands.hpp"
#include "cmd/kelp/filter.hpp"
#include "cmd/kelp/json_output.hpp"
#include "core/config/config.hpp"
#include "core/config/goproxy_setting.hpp"
#include "core/goproxy/toolchain_module.hpp"
#include "core/helper/pattern.hpp"
#include "core/helper/redact.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/version/catalogue.hpp"
#include "core/version/format_size.hpp"
#include "core/version/index_cache.hpp"

namespace kelp::cmd {

namespace {

constexpr size_t kDefaultLines = 20;

size_t LineLimit(int n, size_t available) {
  if (n == 0) return std::min(kDefaultLines, available);
  if (n < 0 || static_cast<size_t>(n) > available) return available;
  return static_cast<size_t>(n);
}

}  // namespace

// The records are moved, not copied: a search may hold thousands.
std::vector<version::Version> Filter(std::vector<version::Version> versions, const std::string& pattern, int n) {
  if (!pattern.empty()) {
    const helper::Pattern expression = helper::Pattern::Grouped(pattern);
    std::erase_if(versions, [&](const version::Version& v) { return !expression.Search(v.Version); });
  }
  versions.resize(LineLimit(n, versions.size()));
  return versions;
}

// As "%-10s\t%8s\n" prints it, without a format to read or a string of its
// own for each of thousands of lines.
void AppendSearchLine(std::string& out, std::string_view name, uint64_t size_bytes) {
  // Laid out in place and appended once: a release name is at most 64 bytes.
  char line[64 + 1 + 8 + version::kFormatSizeRoom + 1];
  size_t n = 0;
  if (name.size() > 64) {
    out += name;
  } else {
    std::memcpy(line, name.data(), name.size());
    n = name.size();
  }
  if (name.size() < 10) {
    std::memset(line + n, ' ', 10 - n);
    n = 10;
  }
  line[n++] = '\t';
  char size[version::kFormatSizeRoom];
  const size_t size_length = version::FormatSizeTo(size_bytes, size);
  if (size_length < 8) {
    std::memset(line + n, ' ', 8 - size_length);
    n += 8 - size_length;
  }
  std::memcpy(line + n, size, size_length);
  n += size_length;
  line[n++] = '\n';
  out.append(line, n);
}

namespace {

// The archives whose release name holds a match of `pattern`, cut to `n`, as
// Filter keeps records.
void FilterArchives(version::Catalogue& archives, const std::string& pattern, int n) {
  if (!pattern.empty()) {
    const helper::Pattern expression = helper::Pattern::Grouped(pattern);
    archives.KeepIf([&](const version::Archive& archive) { return expression.Search(archive.version); });
  }
  archives.Truncate(LineLimit(n, archives.size()));
}

// The catalogue from the cached copy; `failure` is why the live index was
// not used, empty with --offline.
errorx::Result<SearchResult> FromCache(bool ascend, bool unstable, const std::string& failure) {
  auto cached = version::GetCachedCatalogue(ascend, unstable);
  if (!cached.ok()) return failure.empty() ? cached.error() : errorx::Error(failure);
  SearchResult result{std::move(cached->archives), ""};
  if (!failure.empty()) result.notice = failure + "\n";
  // The copy is that of the index URL in effect: another URL's copy is
  // never shown in its place.
  auto url = config::GetVersionListAPI();
  result.notice += "using the release index of " + (url.ok() ? helper::RedactURL(*url) : std::string("?")) +
                   " cached " + version::FormatAge(cached->age_seconds) + " ago\n";
  return result;
}

// The live index, else the cached copy with a notice of why; with
// `offline` only the copy.
errorx::Result<SearchResult> Catalogue(bool ascend, bool unstable, bool offline, bool goproxy) {
  if (offline && !goproxy) return FromCache(ascend, unstable, "");
  KELP_TRY_ASSIGN(proxies, config::GetGoProxy());
  if (goproxy && !*proxies)
    return errorx::Warnf("search --goproxy needs module proxies: kelp config -w goproxy=\"$(go env GOPROXY)\"");
  if (goproxy && offline) return errorx::Warnf("--goproxy and --offline exclude each other");
  if (*proxies) {
    KELP_TRY_ASSIGN(listed, goproxy::ProxyCatalogue(**proxies, ascend, unstable));
    SearchResult result;
    for (const version::Version& release : *listed) result.archives.Add(release.Version, "", "", 0, release.Stable);
    result.archives.Sort(ascend);
    return result;
  }
  auto archives = version::GetRemoteCatalogue(ascend, unstable);
  if (archives.ok()) return SearchResult{std::move(*archives), ""};
  return FromCache(ascend, unstable, archives.error().Text());
}

// The installed releases and the one in use, read once for the lines
// shown: a store that cannot be read marks nothing, and the search goes on.
struct Installed {
  std::set<std::string, std::less<>> names;
  std::string in_use;

  static Installed Read() {
    Installed installed;
    auto versions = layout::GetLocalVersions(false);
    if (!versions.ok()) return installed;
    for (const version::Version& v : *versions) {
      installed.names.insert(v.Version);
      if (v.Using) installed.in_use = v.Version;
    }
    return installed;
  }
  bool Has(std::string_view name) const { return names.find(name) != names.end(); }
  // As list marks the one in use; the others installed are named so.
  const char* Mark(std::string_view name) const {
    if (!in_use.empty() && name == in_use) return " (*)";
    return Has(name) ? " (installed)" : "";
  }
};

// The archives as JSON, one object a line.
std::string ArchivesJson(const version::Catalogue& archives, const Installed& installed) {
  std::vector<version::Version> versions;
  versions.reserve(archives.size());
  for (size_t i = 0; i < archives.size(); ++i) versions.push_back(archives[i].ToVersion());
  return SearchJson(
      versions, [&](const std::string& name) { return installed.Has(name); }, installed.in_use);
}

}  // namespace

errorx::Result<SearchResult> RunSearch(const std::string& pattern, int lines, bool ascend, bool unstable, bool offline,
                                       bool goproxy) {
  // The index is kept under the root: a root that cannot work stops the
  // search before its request.
  if (auto root = config::GetInstallation(); !root.ok()) return root.error();
  KELP_TRY_ASSIGN(found, Catalogue(ascend, unstable, offline, goproxy));
  FilterArchives(found->archives, pattern, lines);
  return found;
}

errorx::Status SearchCommand(const SearchOptions& options, const Args& args) {
  auto found =
      RunSearch(FirstArg(args), options.lines, options.ascend, options.unstable, options.offline, options.goproxy);
  if (!found.ok()) return found.error();
  if (!helper::Silence) std::fputs(found->notice.c_str(), stderr);
  const version::Catalogue& archives = found->archives;
  if (options.count) {
    std::printf("%zu\n", archives.size());
    return {};
  }
  if (archives.size() == 0) {
    const std::string what = FirstArg(args).empty() ? "No release found" : "No release matches " + FirstArg(args);
    helper::NoteLine("%s%s", what.c_str(), options.unstable ? "" : "; --unstable adds release candidates and betas");
  }
  const Installed installed = Installed::Read();
  if (options.json) {
    std::fputs(ArchivesJson(archives, installed).c_str(), stdout);
    return {};
  }
  // Built whole and handed to stdio at once, not line by line; the marks
  // come after the size, so the columns stay where they were.
  std::string lines;
  lines.reserve(archives.size() * 24);  // most lines are 20 bytes
  for (size_t i = 0; i < archives.size(); ++i) {
    AppendSearchLine(lines, archives[i].version, archives[i].size);
    if (const char* mark = installed.Mark(archives[i].version); *mark != '\0') {
      lines.pop_back();
      lines += mark;
      lines += '\n';
    }
  }
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  return {};
}

}  // namespace kelp::cmd
