#include "cmd/kelp/search.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cmd/kelp/commands.hpp"
#include "cmd/kelp/filter.hpp"
#include "cmd/kelp/json_output.hpp"
#include "core/config/config.hpp"
#include "core/helper/pattern.hpp"
#include "core/helper/tipf.hpp"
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
    // The wrapping makes a)(b a valid expression.
    const helper::Pattern expression(errorx::Sprintf("(%s)", pattern.c_str()));
    std::erase_if(versions, [&](const version::Version& v) { return !expression.Search(v.Version); });
  }
  versions.resize(LineLimit(n, versions.size()));
  return versions;
}

// As "%-10s\t%8s\n" prints it, without a format to read or a string of its
// own for each of thousands of lines.
void AppendSearchLine(std::string& out, const version::Version& version) {
  const std::string size = version::FormatSize(version.Size);
  out += version.Version;
  if (version.Version.size() < 10) out.append(10 - version.Version.size(), ' ');
  out += '\t';
  if (size.size() < 8) out.append(8 - size.size(), ' ');
  out += size;
  out += '\n';
}

namespace {

// The catalogue from the cached copy; `failure` is why the live index was
// not used, empty with --offline.
errorx::Result<SearchResult> FromCache(bool ascend, bool unstable, const std::string& failure) {
  auto cached = version::GetCachedVersion(ascend, unstable);
  if (!cached.ok()) return failure.empty() ? cached.error() : errorx::Error(failure);
  SearchResult result{std::move(cached->versions), ""};
  if (!failure.empty()) result.notice = failure + "\n";
  result.notice += "using the release index cached " + version::FormatAge(cached->age_seconds) + " ago\n";
  return result;
}

// The live index, else the cached copy with a notice of why; with
// `offline` only the copy.
errorx::Result<SearchResult> Catalogue(bool ascend, bool unstable, bool offline) {
  if (offline) return FromCache(ascend, unstable, "");
  auto versions = version::GetRemoteVersion(ascend, unstable);
  if (versions.ok()) return SearchResult{std::move(*versions), ""};
  return FromCache(ascend, unstable, versions.error().Text());
}

}  // namespace

errorx::Result<SearchResult> RunSearch(const std::string& pattern, int lines, bool ascend, bool unstable,
                                       bool offline) {
  // The index is kept under the root: a root that cannot work stops the
  // search before its request.
  if (auto root = config::GetInstallation(); !root.ok()) return root.error();
  auto found = Catalogue(ascend, unstable, offline);
  if (!found.ok()) return found.error();
  found->versions = Filter(std::move(found->versions), pattern, lines);
  return found;
}

errorx::Status SearchCommand(const SearchOptions& options, const Args& args) {
  auto found = RunSearch(FirstArg(args), options.lines, options.ascend, options.unstable, options.offline);
  if (!found.ok()) return found.error();
  if (!helper::Silence) std::fputs(found->notice.c_str(), stderr);
  if (options.count) {
    std::printf("%zu\n", found->versions.size());
    return {};
  }
  if (options.json) {
    std::fputs(SearchJson(found->versions).c_str(), stdout);
    return {};
  }
  // Built whole and handed to stdio at once, not line by line.
  std::string lines;
  lines.reserve(found->versions.size() * 24);  // most lines are 20 bytes
  for (const version::Version& v : found->versions) AppendSearchLine(lines, v);
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  return {};
}

}  // namespace kelp::cmd
