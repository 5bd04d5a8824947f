#include "cmd/kelp/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "cmd/kelp/archive_fetch.hpp"
#include "cmd/kelp/choose_version.hpp"
#include "cmd/kelp/commands.hpp"
#include "core/config/config.hpp"
#include "core/download/archive_format.hpp"
#include "core/download/digest_follower.hpp"
#include "core/download/extract.hpp"
#include "core/helper/file.hpp"
#include "core/helper/interrupt.hpp"
#include "core/helper/leftovers.hpp"
#include "core/helper/path.hpp"
#include "core/helper/redact.hpp"
#include "core/helper/sudo_user.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/place_tree.hpp"
#include "core/layout/settle.hpp"
#include "core/layout/tree_check.hpp"
#include "core/net/net_module.hpp"
#include "core/version/catalogue.hpp"
#include "core/version/launcher.hpp"
#include "core/version/resolve.hpp"
#include "core/version/store.hpp"
#include "core/version/store_tree.hpp"

namespace kelp::cmd {

using errorx::Result;
using errorx::Status;

namespace {

// The cached archive, opened once: the descriptor that is verified is the
// one that is unpacked, so a file swapped in meanwhile is never used. An
// archive that fails its digest is removed; none at all gives no file.
Result<std::optional<File>> OpenCachedArchive(const kelp_net_api& api, const Version& version,
                                              const std::string& cache_path) {
  const int fd = ::open(cache_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) return std::optional<File>();
  if (fd < 0) return errorx::Plainf("open %s: %s", cache_path.c_str(), ErrnoText(errno).c_str());
  File file(fd, cache_path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<File>();
  if (version.Sha256.empty() || DigestOfFd(api, fd) == version.Sha256) return std::optional<File>(std::move(file));
  // Only the file that failed goes: another run may have put a good one in its place.
  struct stat now {};
  if (::lstat(cache_path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
    ::unlink(cache_path.c_str());
  return std::optional<File>();
}

// Where a release's archive comes from: its URL, the cache directory swept
// of what killed runs left, and a cached copy that passed its digest.
struct ArchiveSource {
  DownloadURL download;
  std::string cache_dir;
  const kelp_net_api* api = nullptr;
  std::optional<File> cached;
};

Result<ArchiveSource> FindArchive(const Version& version) {
  ArchiveSource source;
  auto download = ChooseDownloadURL(version.Version);
  if (!download.ok()) return download.error();
  source.download = std::move(*download);
  auto cache_dir = GetCacheDir();
  if (!cache_dir.ok()) return cache_dir.error();
  source.cache_dir = std::move(*cache_dir);
  auto api = net::Api();
  if (!api.ok()) return api.error();
  source.api = *api;
  SweepLeftovers(source.cache_dir);
  auto cached = OpenCachedArchive(*source.api, version, JoinPath(source.cache_dir, source.download.filename));
  if (!cached.ok()) return cached.error();
  source.cached = std::move(*cached);
  return source;
}

}  // namespace

Result<File> DownloadVersion(const Version& version) {
  auto source = FindArchive(version);
  if (!source.ok()) return source.error();
  if (source->cached) return std::move(*source->cached);
  auto fetched = FetchArchive(*source->api, version, source->download, source->cache_dir, "");
  if (!fetched.ok()) return fetched.error();
  return std::move(fetched->file);
}

namespace {

// The catalogue record to install: the newest stable without a name, else
// the exact name, else the newest stable patch of a language version.
Result<Version> ChooseRelease(const std::string& name) {
  auto catalogue = GetRemoteVersion(false, true);
  if (!catalogue.ok()) return catalogue.error();
  std::vector<Version> archives;
  for (auto& candidate : *catalogue)
    if (!candidate.Filename.empty()) archives.push_back(std::move(candidate));
  if (name.empty()) {
    for (const auto& candidate : archives)
      if (candidate.Stable) return candidate;
  } else if (const Version* found = ResolveRelease(name, archives)) {
    TipChoice(name, found->Version, "in the index");
    return *found;
  }
  return errorx::Warnf("no matching version found for %s", name.c_str());
}

// True when the store records the release and its tree is there.
Result<bool> IsInstalled(const Version& release) {
  auto store = ReadStore();
  if (!store.ok()) return store.error();
  const auto recorded = store->Versions.find(release.Version);
  if (recorded == store->Versions.end()) return false;
  if (!recorded->second.InStore) {
    WarnForeignTree(recorded->second);
    return false;
  }
  // A record whose tree is gone or incomplete is repaired by installing again.
  return !recorded->second.Path.empty() && IsCompleteTree(recorded->second.Path);
}

// A fresh directory beside the version's that the tree is unpacked into,
// held while in use and removed unless the tree was moved into place: a
// failed, killed or interrupted install never leaves a partial tree under
// the version's name.
class Staging {
 public:
  static Result<Staging> Make(const std::string& store_dir, const std::string& name) {
    SweepLeftovers(store_dir);
    auto path = CreateTempDir(store_dir, name);
    if (!path.ok()) return path.error();
    return Staging(*path);
  }
  Staging(Staging&&) = default;
  Staging& operator=(Staging&&) = delete;
  ~Staging() {
    if (!path_.empty()) (void)RemoveAll(path_);
  }
  const std::string& path() const { return path_; }
  // Puts the tree under release.Path and records it; afterwards there is
  // nothing to remove.
  Status Place(const Version& release) {
    HandOverTree(path_);
    KELP_TRY(PlaceInstalledTree(path_, release));
    path_.clear();
    return {};
  }

 private:
  explicit Staging(std::string path) : path_(std::move(path)), hold_(path_) {}
  std::string path_;
  TempHold hold_;
};

// Gets the release's archive and unpacks it into staging: a cached copy
// that matches its digest is unpacked from the same descriptor; a fetched
// tar.gz is unpacked while it arrives, a zip archive after. The archive
// stays cached when it is verified but cannot be unpacked.
Result<File> UnpackRelease(const Version& release, const std::string& staging) {
  auto source = FindArchive(release);
  if (!source.ok()) return source.error();
  const DownloadURL& download = source->download;
  if (release.Sha256.empty())
    WarnLine("the index gives no sha256 digest for %s: the archive is not verified", download.filename.c_str());
  if (source->cached) {
    Tipf("Found %s from cache", release.Version.c_str());
    Tipf("Extract %s to local store", download.filename.c_str());
    KELP_TRY(Extract(*source->cached, staging, release.Size));
    return std::move(*source->cached);
  }
  Tipf("Fetch %s from %s", release.Version.c_str(), RedactURL(download.url).c_str());
  const bool streamed = archive_format::FormatOf(download.filename) == archive_format::Format::kTarGzip;
  auto fetched = FetchArchive(*source->api, release, download, source->cache_dir, streamed ? staging : "");
  if (!fetched.ok()) return fetched.error();
  Tipf("Extract %s to local store", download.filename.c_str());
  if (fetched->extracted) {
    KELP_TRY(*fetched->extracted);
  } else {
    KELP_TRY(Extract(fetched->file, staging, release.Size));
  }
  return std::move(fetched->file);
}

}  // namespace

Status RunInstallVersion(const std::string& version, bool use, bool mod) {
  CatchInterrupts();
  std::string name;
  if (!version.empty() || mod) {
    auto asked = AskedName(version, mod);
    if (!asked.ok()) return asked.error();
    name = *asked;
  }
  auto release = ChooseRelease(name);
  if (!release.ok()) return release.error();
  // A tree that a killed run set aside or left unrecorded counts as what it
  // is once settled.
  KELP_TRY(SettleStoreNow());
  auto installed = IsInstalled(*release);
  if (!installed.ok()) return installed.error();
  if (*installed) {
    // A launcher lost, or made by no earlier kelp, comes back with the next
    // install of its version.
    KELP_TRY(WriteLauncher(release->Version));
    errorx::Error already = errorx::Warnf("%s already installed", release->Version.c_str());
    if (!use) return already.MarkSatisfied();
    Tipf("%s", already.Message().c_str());
    return RunUse(release->Version);
  }
  auto store_dir = GetStoreDir();
  if (!store_dir.ok()) return store_dir.error();
  const std::string version_dir = JoinPath(*store_dir, release->Version);
  KELP_TRY(CheckReplaceable(DirName(*store_dir), release->Version));
  auto staging = Staging::Make(*store_dir, release->Version);
  if (!staging.ok()) return staging.error();
  auto archive = UnpackRelease(*release, staging->path());
  if (!archive.ok()) return archive.error();
  if (Interrupted() != 0) return InterruptedError();
  release->Path = version_dir;
  KELP_TRY(staging->Place(*release));
  const std::string cache_path = archive->path();
  archive->Close();
  Tipf("Remove archive from cache");
  KELP_TRY(RemoveAll(cache_path));
  KELP_TRY(WriteLauncher(release->Version));
  Tipf("Version %s installed", release->Version.c_str());
  if (use) return RunUse(release->Version);
  return {};
}

Status RunInstall(const std::string& version, bool use) { return RunInstallVersion(version, use, false); }

Status InstallCommand(const Args& args) { return RunInstallVersion(FirstArg(args), flags.use, flags.mod); }

}  // namespace kelp::cmd
