#include "cmd/kelp/install.hpp"

#include <optional>
#include <vector>

#include "cmd/kelp/archive_fetch.hpp"
#include "cmd/kelp/choose_version.hpp"
#include "cmd/kelp/commands.hpp"
#include "core/config/config.hpp"
#include "core/download/digest_follower.hpp"
#include "core/helper/file.hpp"
#include "core/helper/interrupt.hpp"
#include "core/helper/path.hpp"
#include "core/helper/redact.hpp"
#include "core/helper/sudo_user.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/launcher.hpp"
#include "core/layout/leftovers.hpp"
#include "core/layout/store_tree.hpp"
#include "core/module/archive_format.hpp"
#include "core/net/module.hpp"
#include "core/platform/paths.hpp"
#include "core/version/catalogue.hpp"
#include "core/version/resolve.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

using errorx::Result;
using errorx::Status;

namespace {

// The cached archive, opened once: the descriptor that is verified is the
// one that is unpacked, so a file swapped in meanwhile is never used. An
// archive that fails its digest is removed; none at all gives no file.
Result<std::optional<File>> OpenCachedArchive(const Version& version, const std::string& cache_path) {
  auto file = platform::Open(cache_path, platform::kReadOnly | platform::kNoFollow);
  if (!file.ok() && (file.error().Is(errorx::Code::kNotFound) || file.error().Is(errorx::Code::kNotDirectory)))
    return std::optional<File>();
  if (!file.ok()) return file.error();
  const auto opened = platform::Stat(*file);
  if (!opened.ok() || opened->type != platform::FileType::kFile) return std::optional<File>();
  if (version.Sha256.empty()) return std::optional<File>(std::move(*file));
  auto digest = DigestOfFile(*file);
  if (!digest.ok()) return digest.error();
  if (*digest == version.Sha256) return std::optional<File>(std::move(*file));
  // Only the file that failed goes: another run may have put a good one in its place.
  const auto now = platform::LinkStat(cache_path);
  if (now.ok() && platform::SameFile(*now, *opened)) (void)platform::RemoveFile(cache_path);
  return std::optional<File>();
}

// Where a release's archive comes from: its URL, the cache directory swept
// of what killed runs left, and a cached copy that passed its digest.
struct ArchiveSource {
  DownloadURL download;
  std::string cache_dir;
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
  SweepLeftovers(source.cache_dir);
  auto cached = OpenCachedArchive(version, JoinPath(source.cache_dir, source.download.filename));
  if (!cached.ok()) return cached.error();
  source.cached = std::move(*cached);
  return source;
}

}  // namespace

Result<File> DownloadVersion(const Version& version) {
  auto source = FindArchive(version);
  if (!source.ok()) return source.error();
  if (source->cached) return std::move(*source->cached);
  auto fetched = FetchArchive(version, source->download, source->cache_dir, "");
  if (!fetched.ok()) return fetched.error();
  return std::move(fetched->file);
}

namespace {

// The catalogue record to install: the newest stable without a name, else
// the release that ResolveRelease finds for what was asked.
Result<Version> ChooseRelease(const AskedRelease& asked) {
  auto catalogue = GetRemoteVersion(false, true);
  if (!catalogue.ok()) return catalogue.error();
  std::vector<Version> archives;
  for (auto& candidate : *catalogue)
    if (!candidate.Filename.empty()) archives.push_back(std::move(candidate));
  if (asked.name.empty()) {
    for (const auto& candidate : archives)
      if (candidate.Stable) return candidate;
  } else if (const Version* found = ResolveRelease(asked, archives)) {
    TipChoice(asked.name, found->Version, "in the index");
    return *found;
  }
  return errorx::Warnf("no matching version found for %s", asked.name.c_str());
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
  if (recorded->second.Path.empty()) return false;
  return PathExists(recorded->second.Path);
}

// Puts the complete tree at staging under version_dir. An old entry there
// is renamed aside first and removed last: removed in place, it would leave
// a partial tree under the version's name if the run were killed meanwhile.
Status MoveIntoPlace(const std::string& staging, const std::string& version_dir) {
  const std::string aside = staging + ".old";
  if (Status set_aside = platform::Rename(version_dir, aside);
      !set_aside.ok() && !set_aside.error().Is(errorx::Code::kNotFound))
    return set_aside;
  if (Status moved = platform::Rename(staging, version_dir); !moved.ok()) {
    (void)platform::Rename(aside, version_dir);
    return moved;
  }
  // The new tree is in place; an old one that resists removal is only a
  // hidden leftover, no reason to fail the install.
  (void)RemoveAll(aside);
  return {};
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
  // Puts the tree under version_dir; afterwards there is nothing to remove.
  Status MoveTo(const std::string& version_dir) {
    HandOverTree(path_);
    KELP_TRY(MoveIntoPlace(path_, version_dir));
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
    KELP_TRY(net::Extract(*source->cached, staging, release.Size));
    return std::move(*source->cached);
  }
  Tipf("Fetch %s from %s", release.Version.c_str(), RedactURL(download.url).c_str());
  const bool streamed = archive_format::FormatOf(download.filename) == archive_format::Format::kTarGzip;
  auto fetched = FetchArchive(release, download, source->cache_dir, streamed ? staging : "");
  if (!fetched.ok()) return fetched.error();
  Tipf("Extract %s to local store", download.filename.c_str());
  if (fetched->extracted) {
    KELP_TRY(*fetched->extracted);
  } else {
    KELP_TRY(net::Extract(fetched->file, staging, release.Size));
  }
  return std::move(fetched->file);
}

// Records the unpacked release. A tree that could not be recorded is taken
// away again: nothing would ever name it, and only a later install would
// replace it.
Status Record(const Version& release) {
  Status recorded = AppendVersion(release);
  if (!recorded.ok()) (void)RemoveAll(release.Path);
  return recorded;
}

}  // namespace

Status RunInstallVersion(const std::string& version, bool use, bool mod) {
  CatchInterrupts();
  AskedRelease asked;
  if (!version.empty() || mod) {
    auto named = AskedName(version, mod);
    if (!named.ok()) return named.error();
    asked = *named;
  }
  KELP_TRY(CheckEndpoints());
  auto release = ChooseRelease(asked);
  if (!release.ok()) return release.error();
  auto installed = IsInstalled(*release);
  if (!installed.ok()) return installed.error();
  if (*installed) {
    // A launcher lost, or made by no earlier kelp, comes back with the next
    // install of its version.
    KELP_TRY(WriteLauncher(release->Version));
    errorx::Error already = errorx::Warnf("%s already installed", release->Version.c_str());
    if (!use) return already.SetCode(errorx::Code::kSatisfied);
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
  KELP_TRY(staging->MoveTo(version_dir));
  release->Path = version_dir;
  KELP_TRY(Record(*release));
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

Status InstallCommand(const InstallOptions& options, const Args& args) {
  return RunInstallVersion(FirstArg(args), options.use, options.mod);
}

}  // namespace kelp::cmd
