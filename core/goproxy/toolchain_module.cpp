/*
 * Builds the names under which a module proxy serves Go releases, and reads a proxy's version list
 * back into releases. ProxyCatalogue uses ListedReleases twice: first to decide whether a proxy's
 * answer will do, then to parse the accepted body, which it filters, marks with its proxy and
 * sorts. ListedReleases undoes what ModuleVersion builds, so the two must agree on prefix and
 * suffix.
 */
#include "core/goproxy/toolchain_module.hpp"

#include "core/goproxy/proxy_fetch.hpp"
#include "core/helper/release_name.hpp"
#include "core/platform.hpp"
#include "core/version/resolve.hpp"
#include "ordo/ordo.hpp"

namespace kelp::goproxy {

using errorx::Result;

namespace {

constexpr const char* kModulePrefix = "v0.0.1-";
constexpr size_t kListLimit = 4 * 1024 * 1024;

}  // namespace

std::string ModuleVersion(const std::string& release, const std::string& os, const std::string& arch) {
  return kModulePrefix + release + "." + os + "-" + arch;
}

std::string ModuleZipPath(const std::string& module_version) {
  return std::string(kToolchainModule) + "/@v/" + module_version + ".zip";
}

std::string ModuleListPath() { return std::string(kToolchainModule) + "/@v/list"; }

std::string ModuleZipPrefix(const std::string& module_version) {
  return std::string(kToolchainModule) + "@" + module_version + "/";
}

std::vector<version::Version> ListedReleases(std::string_view list, const std::string& os, const std::string& arch) {
  const std::string suffix = "." + os + "-" + arch;
  const std::string_view prefix = kModulePrefix;
  std::vector<version::Version> releases;
  while (!list.empty()) {
    const size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    // Drops the newline along with the line; a last line without one uses up the rest, so the loop
    // always ends.
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // The length test comes first: it keeps the subtractions from wrapping below zero and the name
    // from being empty. For linux and amd64, v0.0.1-go1.22.3.linux-amd64 has 27 characters, less 7
    // and 12, which leaves go1.22.3.
    if (line.size() <= prefix.size() + suffix.size() || line.substr(0, prefix.size()) != prefix ||
        line.substr(line.size() - suffix.size()) != suffix)
      continue;
    const std::string_view name = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    if (!helper::IsReleaseName(name) || name.substr(0, 2) != "go") continue;
    version::Version release;
    release.Os = os;
    release.Arch = arch;
    release.Version = std::string(name);
    release.Kind = "archive";
    releases.push_back(std::move(release));
  }
  version::MarkStableByName(releases);
  return releases;
}

Result<std::vector<version::Version>> ProxyCatalogue(const config::GoProxySetting& setting, bool ascend,
                                                     bool unstable) {
  KELP_TRY_ASSIGN(client, net::GetHttpClient());
  const std::string& os = platform::kGoos;
  const std::string& arch = platform::kGoarch;
  auto answer = AskProxies(setting, *client, ModuleListPath(), kListLimit,
                           [&](const std::string& body) { return !ListedReleases(body, os, arch).empty(); });
  if (!answer.ok()) return answer.error();
  std::vector<version::Version> releases = ListedReleases(answer->body, os, arch);
  // The result can be empty without an error, because the test on the answer above counts unstable
  // releases as well.
  if (!unstable) std::erase_if(releases, [](const version::Version& v) { return !v.Stable; });
  for (version::Version& release : releases) release.ProxyUrl = answer->proxy;
  ordo::SortByName(
      releases, [](const version::Version& v) { return v.Version; }, !ascend);
  return releases;
}

}  // namespace kelp::goproxy
