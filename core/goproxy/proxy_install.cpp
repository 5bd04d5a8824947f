/*
 * Installs a toolchain release from module proxies in two steps. ChooseProxyRelease picks a
 * release from a proxy's list and notes in ProxyUrl who offered it; UnpackFromProxy then gets the
 * zip from the cache or a proxy, proves it and unpacks it. ProxyUrl links the two: FetchZip starts
 * at that proxy and rewrites the field when a later one serves the zip. Cached and fetched zips go
 * through the same ProveZip before anything is extracted.
 */
#include "core/goproxy/proxy_install.hpp"

#include "core/config/config.hpp"
#include "core/config/root_paths.hpp"
#include "core/download/archive_fetch.hpp"
#include "core/goproxy/module_tree.hpp"
#include "core/goproxy/proxy_fetch.hpp"
#include "core/goproxy/sumdb_check.hpp"
#include "core/goproxy/toolchain_module.hpp"
#include "core/helper/path.hpp"
#include "core/helper/redact.hpp"
#include "core/helper/release_name.hpp"
#include "core/helper/tipf.hpp"
#include "core/net/module.hpp"
#include "core/platform.hpp"
#include "core/platform/paths.hpp"
#include "core/root/leftovers.hpp"
#include "core/root/owned_names.hpp"
#include "ordo/ordo.hpp"

namespace kelp::goproxy {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

constexpr size_t kListLimit = 4 * 1024 * 1024;

// Null means that nothing matches. With no name asked, the first stable entry wins, so the result
// depends on the order in which Listed sorted the releases. That entry is returned as a pointer
// into the vector, which must outlive it.
const version::Version* Pick(const std::vector<version::Version>& releases, const version::AskedRelease& asked) {
  if (!asked.name.empty()) return version::ResolveRelease(asked, releases);
  for (const version::Version& release : releases)
    if (release.Stable) return &release;
  return nullptr;
}

std::vector<version::Version> Listed(const std::string& body) {
  std::vector<version::Version> releases = ListedReleases(body, platform::kGoos, platform::kGoarch);
  ordo::SortByName(
      releases, [](const version::Version& v) { return v.Version; }, true);
  return releases;
}

// The cached zip, if a regular file is there; the proofs that follow decide
// whether it is used.
Result<std::optional<platform::File>> OpenCachedZip(const std::string& path) {
  auto file = platform::Open(path, platform::kReadOnly | platform::kNoFollow);
  // A missing file, or a path that runs through something other than a directory, is an ordinary
  // cache miss. Any other failure to open ends the install.
  if (!file.ok() && (file.error().Is(errorx::Code::kNotFound) || file.error().Is(errorx::Code::kNotDirectory)))
    return std::optional<platform::File>();
  if (!file.ok()) return file.error();
  auto info = platform::Stat(*file);
  if (!info.ok() || info->type != platform::FileType::kFile) return std::optional<platform::File>();
  return std::optional<platform::File>(std::move(*file));
}

// The zip's h1: hash, proven against the database unless gosumdb is off;
// the text that says so for the store record.
Result<std::string> ProveZip(platform::File& zip, const version::Version& release, const std::string& module_version) {
  KELP_TRY_ASSIGN(info, platform::Stat(zip));
  // An h1: hash is taken over the names and contents of the files in the zip, not over the zip's
  // own bytes, so it does not depend on how the proxy compressed them.
  auto hash = net::ModuleZipHash(zip, info->size, ModuleZipPrefix(module_version));
  if (!hash.ok()) return Plainf("%s: %s", platform::ShownPath(zip.path()).c_str(), hash.error().Text().c_str());
  KELP_TRY_ASSIGN(db, config::GetGoSumDb());
  const std::string from = "goproxy " + helper::RedactURL(release.ProxyUrl);
  // The hash has been computed by now even with gosumdb off, so a zip that cannot be hashed as
  // this module fails either way. Only the comparison is skipped, and the store record says so.
  if (db->off) {
    helper::WarnLine("gosumdb is off: %s from the module proxy is not verified", release.Version.c_str());
    return from + ", not verified";
  }
  KELP_TRY_ASSIGN(proxies, config::GetGoProxy());
  KELP_TRY_ASSIGN(client, net::GetHttpClient());
  KELP_TRY_ASSIGN(root, config::GetInstallation());
  helper::Tipf("Check %s %s against the checksum database", kToolchainModule, module_version.c_str());
  auto name = CheckSumDb(*db, proxies->value_or(config::GoProxySetting{}), *client,
                         helper::JoinPath(*root, root::kSumDbDirName), {kToolchainModule, module_version, *hash});
  if (!name.ok()) return name.error();
  return from + ", sumdb " + *name;
}

// Fetches the zip from the proxy that listed the release, going on to the
// proxies after it as for a list: after a 404 or 410, or after any failure
// of a proxy followed by "|". Sets release.ProxyUrl to the one that served it.
Result<platform::File> FetchZip(version::Version& release, const std::string& filename,
                                const std::string& module_version, const std::string& cache_dir) {
  KELP_TRY_ASSIGN(proxies, config::GetGoProxy());
  std::vector<config::GoProxyEntry> order;
  bool after = false;
  for (const config::GoProxyEntry& proxy : proxies->value_or(config::GoProxySetting{}).proxies) {
    // Turns true at the proxy that listed the release and stays true: with proxies A, B and C and
    // ProxyUrl B, order becomes B, C.
    after = after || proxy.url == release.ProxyUrl;
    if (after) order.push_back(proxy);
  }
  // The setting may not contain ProxyUrl; that proxy is then tried alone.
  if (order.empty()) order.push_back({release.ProxyUrl, false});
  version::Version unhashed = release;
  // The zip is proven later by its h1: hash in ProveZip, so the copy given to FetchArchive carries
  // no Sha256.
  unhashed.Sha256.clear();
  // Only a starting value: order holds at least one entry here, so the loop replaces it.
  Result<download::FetchedArchive> fetched = Plainf("no module proxy");
  for (const config::GoProxyEntry& proxy : order) {
    const version::DownloadURL download{UnderProxy(proxy.url, ModuleZipPath(module_version)), filename};
    helper::Tipf("Fetch %s from %s", release.Version.c_str(), helper::RedactURL(download.url).c_str());
    fetched = download::FetchArchive(unhashed, download, cache_dir, "");
    if (fetched.ok()) {
      // ProveZip writes this URL into the store record, which would otherwise credit the proxy
      // that merely listed the release.
      release.ProxyUrl = proxy.url;
      return std::move(fetched->file);
    }
    if (!fetched.error().Is(errorx::Code::kNotFound) && !proxy.on_any_error) break;
  }
  return fetched.error();
}

}  // namespace

Result<version::Version> ChooseProxyRelease(const config::GoProxySetting& setting, const version::AskedRelease& asked) {
  KELP_TRY_ASSIGN(client, net::GetHttpClient());
  // A list in which Pick finds nothing is refused, which AskProxies treats as not found, so the
  // search goes on to the next proxy.
  auto answer = AskProxies(setting, *client, ModuleListPath(), kListLimit,
                           [&](const std::string& body) { return Pick(Listed(body), asked) != nullptr; });
  // As the go command does for GOTOOLCHAIN, an exact release name needs no
  // list: a proxy may serve a zip that its list does not name.
  if (!answer.ok() && answer.error().Is(errorx::Code::kNotFound) && !asked.name.empty() && !asked.line &&
      !ordo::IsLanguageVersion(asked.name) && helper::IsReleaseName(asked.name) && !setting.proxies.empty()) {
    // There is no list entry to copy, so the fields are filled from the platform and the asked
    // name. Whether the zip exists shows only in UnpackFromProxy. Naming the first proxy makes
    // FetchZip start at the head of the same setting, so the later proxies still get their turn.
    version::Version release;
    release.Os = platform::kGoos;
    release.Arch = platform::kGoarch;
    release.Version = asked.name;
    release.Kind = "archive";
    release.ProxyUrl = setting.proxies.front().url;
    helper::Tipf("No module proxy lists %s: asking %s for its zip", asked.name.c_str(),
                 helper::RedactURL(release.ProxyUrl).c_str());
    return release;
  }
  if (!answer.ok() && answer.error().Is(errorx::Code::kNotFound))
    return errorx::Warnf("no matching version found for %s on the module proxy",
                         asked.name.empty() ? "a stable release" : asked.name.c_str());
  if (!answer.ok()) return answer.error();
  const std::vector<version::Version> releases = Listed(answer->body);
  // Pick cannot return null here, because accept ran the same Listed and Pick over this very body.
  // The release is copied, as releases ends with this function.
  version::Version release = *Pick(releases, asked);
  release.ProxyUrl = answer->proxy;
  return release;
}

Result<platform::File> UnpackFromProxy(version::Version& release, const std::string& dir) {
  const std::string module_version = ModuleVersion(release.Version, release.Os, release.Arch);
  const version::DownloadURL download{UnderProxy(release.ProxyUrl, ModuleZipPath(module_version)),
                                      root::ModuleZipFileName(release.Version)};
  KELP_TRY_ASSIGN(cache_dir, config::GetCacheDir());
  root::SweepLeftovers(*cache_dir);
  const std::string cache_path = helper::JoinPath(*cache_dir, download.filename);
  KELP_TRY_ASSIGN(cached, OpenCachedZip(cache_path));
  std::optional<platform::File> zip = std::move(*cached);
  if (zip) {
    // A cache hit leaves ProxyUrl as it was chosen, so the store record names that proxy although
    // this run fetched no zip from it.
    helper::Tipf("Found %s from cache", release.Version.c_str());
  } else {
    KELP_TRY_ASSIGN(fetched, FetchZip(release, download.filename, module_version, *cache_dir));
    zip = std::move(*fetched);
  }
  auto source = ProveZip(*zip, release, module_version);
  if (!source.ok()) {
    // The file is closed first because some platforms refuse to remove an open one. Any error of
    // ProveZip, even a database that cannot be reached, drops the cached zip, so the next install
    // fetches it anew. A failed removal is ignored so that the proof's error is the one reported.
    zip->Close();
    (void)platform::RemoveFile(cache_path);
    return source.error();
  }
  helper::Tipf("Extract %s to local store", download.filename.c_str());
  // The zip's own size bounds what it may unpack, as an archive's does.
  KELP_TRY_ASSIGN(zip_info, platform::Stat(*zip));
  // Extraction must come before MakeReleaseTree, which works on the module's directory as unpacked
  // in dir. If either fails, dir is left as it stands; nothing here clears it.
  KELP_TRY(net::Extract(*zip, dir, zip_info->size));
  KELP_TRY(MakeReleaseTree(dir, module_version));
  // Set last, so a release whose unpacking failed does not get a new Source.
  release.Source = std::move(*source);
  return std::move(*zip);
}

}  // namespace kelp::goproxy
