#include "core/download/release_archive.hpp"

#include <optional>

#include "core/config/config.hpp"
#include "core/config/root_paths.hpp"
#include "core/download/archive_fetch.hpp"
#include "core/download/digest_follower.hpp"
#include "core/helper/path.hpp"
#include "core/helper/redact.hpp"
#include "core/helper/tipf.hpp"
#include "core/module/archive_format.hpp"
#include "core/net/module.hpp"
#include "core/platform/paths.hpp"
#include "core/root/leftovers.hpp"
#include "core/version/catalogue.hpp"

namespace kelp::download {

using errorx::Result;
using errorx::Status;

namespace {

// The cached archive, opened once: the descriptor that is verified is the
// one that is unpacked, so a file swapped in meanwhile is never used. An
// archive that fails its digest is removed; none at all gives no file.
Result<std::optional<platform::File>> OpenCachedArchive(const version::Version& version,
                                                        const std::string& cache_path) {
  auto file = platform::Open(cache_path, platform::kReadOnly | platform::kNoFollow);
  if (!file.ok() && (file.error().Is(errorx::Code::kNotFound) || file.error().Is(errorx::Code::kNotDirectory)))
    return std::optional<platform::File>();
  if (!file.ok()) return file.error();
  const auto opened = platform::Stat(*file);
  if (!opened.ok() || opened->type != platform::FileType::kFile) return std::optional<platform::File>();
  if (version.Sha256.empty()) return std::optional<platform::File>(std::move(*file));
  KELP_TRY_ASSIGN(digest, DigestOfFile(*file));
  if (*digest == version.Sha256) return std::optional<platform::File>(std::move(*file));
  // Only the file that failed goes: another run may have put a good one in its place.
  const auto now = platform::LinkStat(cache_path);
  if (now.ok() && platform::SameFile(*now, *opened)) (void)platform::RemoveFile(cache_path);
  return std::optional<platform::File>();
}

// Where a release's archive comes from: its URL, the cache directory swept
// of what killed runs left, and a cached copy that passed its digest.
struct ArchiveSource {
  version::DownloadURL download;
  std::string cache_dir;
  std::optional<platform::File> cached;
};

Result<ArchiveSource> FindArchive(const version::Version& version) {
  ArchiveSource source;
  KELP_TRY_ASSIGN(download, version::ChooseDownloadURL(version.Version));
  source.download = std::move(*download);
  KELP_TRY_ASSIGN(cache_dir, config::GetCacheDir());
  source.cache_dir = std::move(*cache_dir);
  root::SweepLeftovers(source.cache_dir);
  KELP_TRY_ASSIGN(cached, OpenCachedArchive(version, helper::JoinPath(source.cache_dir, source.download.filename)));
  source.cached = std::move(*cached);
  return source;
}

}  // namespace

Result<platform::File> DownloadVersion(const version::Version& version) {
  KELP_TRY_ASSIGN(source, FindArchive(version));
  if (source->cached) return std::move(*source->cached);
  KELP_TRY_ASSIGN(fetched, FetchArchive(version, source->download, source->cache_dir, ""));
  return std::move(fetched->file);
}

Result<platform::File> UnpackRelease(const version::Version& release, const std::string& dir) {
  KELP_TRY_ASSIGN(source, FindArchive(release));
  const version::DownloadURL& download = source->download;
  if (release.Sha256.empty())
    helper::WarnLine("the index gives no sha256 digest for %s: the archive is not verified", download.filename.c_str());
  if (source->cached) {
    helper::Tipf("Found %s from cache", release.Version.c_str());
    helper::Tipf("Extract %s to local store", download.filename.c_str());
    KELP_TRY(net::Extract(*source->cached, dir, release.Size));
    return std::move(*source->cached);
  }
  helper::Tipf("Fetch %s from %s", release.Version.c_str(), helper::RedactURL(download.url).c_str());
  const bool streamed = archive_format::FormatOf(download.filename) == archive_format::Format::kTarGzip;
  KELP_TRY_ASSIGN(fetched, FetchArchive(release, download, source->cache_dir, streamed ? dir : ""));
  helper::Tipf("Extract %s to local store", download.filename.c_str());
  if (fetched->extracted) {
    KELP_TRY(*fetched->extracted);
  } else {
    KELP_TRY(net::Extract(fetched->file, dir, release.Size));
  }
  return std::move(fetched->file);
}

}  // namespace kelp::download
