#include "cmd/kelp/search.hpp"

#include <algorithm>
#include <cstdio>

#include "cmd/kelp/commands.hpp"
#include "cmd/kelp/filter.hpp"
#include "core/helper/pattern.hpp"
#include "core/version/catalogue.hpp"
#include "core/version/format_size.hpp"

namespace kelp::cmd {

namespace {

constexpr size_t kDefaultLines = 20;

size_t LineLimit(int n, size_t available) {
  if (n == 0) return std::min(kDefaultLines, available);
  if (n < 0 || static_cast<size_t>(n) > available) return available;
  return static_cast<size_t>(n);
}

}  // namespace

std::vector<Version> Filter(const std::vector<Version>& versions, const std::string& pattern, int n) {
  // The wrapping makes a)(b a valid expression; an empty pattern is compiled
  // too, so that the rule holds for every pattern.
  const Pattern expression(errorx::Sprintf("(%s)", pattern.c_str()));
  std::vector<Version> kept;
  for (const Version& v : versions)
    if (pattern.empty() || expression.Search(v.Version)) kept.push_back(v);
  kept.resize(LineLimit(n, kept.size()));
  return kept;
}

std::string SearchLine(const Version& version) {
  return errorx::Sprintf("%-10s\t%8s\n", version.Version.c_str(), FormatSize(version.Size).c_str());
}

errorx::Result<std::vector<Version>> RunSearch(const std::string& pattern, int lines, bool ascend, bool unstable) {
  auto versions = GetRemoteVersion(ascend, unstable);
  if (!versions.ok()) return versions.error();
  return Filter(*versions, pattern, lines);
}

errorx::Status SearchCommand(const Args& args) {
  auto versions = RunSearch(FirstArg(args), flags.lines, flags.ascend, flags.unstable);
  if (!versions.ok()) return versions.error();
  if (flags.count) {
    std::printf("%zu\n", versions->size());
    return {};
  }
  for (const Version& v : *versions) std::fputs(SearchLine(v).c_str(), stdout);
  return {};
}

}  // namespace kelp::cmd
