#include "cmd/kelp/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "cmd/kelp/choose_version.hpp"
#include "cmd/kelp/commands.hpp"
#include "core/config/config.hpp"
#include "core/config/http_client.hpp"
#include "core/download/digest_follower.hpp"
#include "core/download/extract.hpp"
#include "core/download/progress_bar.hpp"
#include "core/helper/file.hpp"
#include "core/helper/leftovers.hpp"
#include "core/helper/path.hpp"
#include "core/helper/redact.hpp"
#include "core/helper/sudo_user.hpp"
#include "core/helper/tipf.hpp"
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

constexpr long kHttpOk = 200;

// One transfer streamed in one pass into the bar and a temporary file in the
// cache directory, whose digest is computed as it grows.
class Transfer {
 public:
  Transfer(const kelp_net_api& api, std::string cache_dir, std::string filename)
      : api_(api), cache_dir_(std::move(cache_dir)), filename_(std::move(filename)) {}
  ~Transfer() {
    digest_.reset();
    if (file_.is_open()) ::unlink(file_.path().c_str());
  }

  Status OnResponse(const HttpResponse& response) {
    if (response.status != kHttpOk) return errorx::Errorf("download failed: %s", response.status_text.c_str());
    auto file = CreateTempFile(cache_dir_, filename_);
    if (!file.ok()) return file.error();
    file_ = std::move(*file);
    hold_ = TempHold(file_.path());
    digest_.emplace(api_, file_.fd());
    if (!Silence) bar_.emplace(DownloadProcessBar(response.content_length, "Downloading " + filename_, "\n"));
    return {};
  }

  Status OnBody(const char* data, size_t size) {
    if (bar_) KELP_TRY(bar_->Write(data, size));
    KELP_TRY(file_.WriteAll(data, size));
    digest_->Advance(size);
    return {};
  }

  // Ends the bar's line, after a failed transfer too, so that the error
  // starts a line of its own; returns the digest of everything received.
  std::string Finish() {
    if (bar_) (void)bar_->Finish();
    return digest_ ? digest_->Finish() : std::string();
  }

  // Gives the complete file its archive name.
  Result<File> Commit(const std::string& cache_path) { return CommitTempFile(std::move(file_), cache_path); }

 private:
  const kelp_net_api& api_;
  std::string cache_dir_;
  std::string filename_;
  File file_;
  TempHold hold_;
  std::optional<DigestFollower> digest_;
  std::optional<ProgressBar> bar_;
};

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

Status CheckDigest(const Version& version, const std::string& filename, const std::string& digest) {
  if (version.Sha256.empty() || digest == version.Sha256) return {};
  return errorx::Errorf("sha256 hash check failed for %s: expected %s, got %s", filename.c_str(),
                        version.Sha256.c_str(), digest.c_str());
}

Result<File> Fetch(const kelp_net_api& api, const Version& version, const DownloadURL& download,
                   const std::string& cache_dir, const std::string& cache_path) {
  Tipf("Fetch %s from %s", version.Version.c_str(), RedactURL(download.url).c_str());
  auto client = GetHttpClient();
  if (!client.ok()) return client.error();
  client->SetTimeoutMs(0);
  Transfer transfer(api, cache_dir, download.filename);
  HttpSink sink;
  sink.on_response = [&](const HttpResponse& response) { return transfer.OnResponse(response); };
  sink.on_body = [&](const char* data, size_t size) { return transfer.OnBody(data, size); };
  const Status received = client->Get(download.url, sink);
  const std::string digest = transfer.Finish();
  KELP_TRY(received);
  KELP_TRY(CheckDigest(version, download.filename, digest));
  auto file = transfer.Commit(cache_path);
  if (!file.ok()) return file.error();
  KELP_TRY(file->Rewind());
  return file;
}

}  // namespace

Result<File> DownloadVersion(const Version& version) {
  auto download = ChooseDownloadURL(version.Version);
  if (!download.ok()) return download.error();
  auto cache_dir = GetCacheDir();
  if (!cache_dir.ok()) return cache_dir.error();
  auto api = net::Api();
  if (!api.ok()) return api.error();
  const std::string cache_path = JoinPath(*cache_dir, download->filename);
  SweepLeftovers(*cache_dir);
  if (version.Sha256.empty())
    WarnLine("the index gives no sha256 digest for %s: the archive is not verified", download->filename.c_str());
  auto cached = OpenCachedArchive(**api, version, cache_path);
  if (!cached.ok()) return cached.error();
  if (*cached) {
    Tipf("Found %s from cache", version.Version.c_str());
    return std::move(**cached);
  }
  return Fetch(**api, version, *download, *cache_dir, cache_path);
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
  if (recorded->second.Path.empty()) return false;
  return PathExists(recorded->second.Path);
}

// Puts the complete tree at staging under version_dir. An old entry there
// is renamed aside first and removed last: removed in place, it would leave
// a partial tree under the version's name if the run were killed meanwhile.
Status MoveIntoPlace(const std::string& staging, const std::string& version_dir) {
  const std::string aside = staging + ".old";
  if (::rename(version_dir.c_str(), aside.c_str()) != 0 && errno != ENOENT)
    return errorx::Plainf("rename %s to %s: %s", version_dir.c_str(), aside.c_str(), ErrnoText(errno).c_str());
  if (::rename(staging.c_str(), version_dir.c_str()) != 0) {
    const Status failed =
        errorx::Plainf("rename %s to %s: %s", staging.c_str(), version_dir.c_str(), ErrnoText(errno).c_str());
    (void)::rename(aside.c_str(), version_dir.c_str());
    return failed;
  }
  // The new tree is in place; an old one that resists removal is only a
  // hidden leftover, no reason to fail the install.
  (void)RemoveAll(aside);
  return {};
}

// Unpacks into a fresh directory beside the version's and moves it into
// place only once complete, so a failed or killed install never leaves a
// partial tree under the version's name.
Status ExtractInPlace(File& archive, const std::string& store_dir, const std::string& version_dir,
                      const std::string& name) {
  SweepLeftovers(store_dir);
  auto staging = CreateTempDir(store_dir, name);
  if (!staging.ok()) return staging.error();
  const TempHold hold(*staging);
  Tipf("Extract %s to local store", BaseName(archive.path()).c_str());
  Status placed = Extract(archive, *staging);
  if (placed.ok()) HandOverTree(*staging);
  if (placed.ok()) placed = MoveIntoPlace(*staging, version_dir);
  if (!placed.ok()) (void)RemoveAll(*staging);
  return placed;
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
  std::string name;
  if (!version.empty() || mod) {
    auto asked = AskedName(version, mod);
    if (!asked.ok()) return asked.error();
    name = *asked;
  }
  auto release = ChooseRelease(name);
  if (!release.ok()) return release.error();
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
  auto archive = DownloadVersion(*release);
  if (!archive.ok()) return archive.error();
  auto store_dir = GetStoreDir();
  if (!store_dir.ok()) return store_dir.error();
  const std::string version_dir = JoinPath(*store_dir, release->Version);
  KELP_TRY(CheckReplaceable(DirName(*store_dir), release->Version));
  KELP_TRY(ExtractInPlace(*archive, *store_dir, version_dir, release->Version));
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

Status InstallCommand(const Args& args) { return RunInstallVersion(FirstArg(args), flags.use, flags.mod); }

}  // namespace kelp::cmd
