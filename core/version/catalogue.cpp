#include "core/version/catalogue.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/config/config.hpp"
#include "core/config/root_paths.hpp"
#include "core/helper/redact.hpp"
#include "core/helper/release_name.hpp"
#include "core/net/module.hpp"
#include "core/platform.hpp"
#include "core/platform/paths.hpp"
#include "core/root/owned_names.hpp"
#include "core/version/index_buffer.hpp"
#include "core/version/index_cache.hpp"
#include "ordo/ordo.hpp"

namespace kelp::version {

using errorx::Plainf;
using errorx::Result;

static_assert(IndexBuffer::kPadding >= net::kIndexPadding, "the index reader reads past the end of the text");

namespace {

// The upstream index is some 2 MB; a body far beyond that is no index, and
// must not take the memory it claims.
constexpr size_t kMaxIndexBytes = size_t{64} << 20;

errorx::Error TooLarge(const std::string& url) {
  return Plainf("read release index %s: larger than 64 MiB", helper::RedactURL(url).c_str());
}

// The index as the server sends it, to on_body piece by piece: a 2xx answer
// of at most kMaxIndexBytes. It may trickle in, as long as no 10 s pass
// without a byte and the whole answer takes no more than 60 s; search then
// falls back to the cached copy. on_length hears an announced length.
errorx::Status FetchIndex(const std::string& url, const std::function<void(size_t)>& on_length,
                          const std::function<errorx::Status(const char*, size_t)>& on_body) {
  KELP_TRY_ASSIGN(client, net::GetHttpClient());
  client->SetTimeoutMs(net::IndexDeadlineSeconds() * 1000);
  client->SetStallSeconds(net::IndexIdleSeconds());
  client->SetAcceptCompressed(true);
  size_t received = 0;
  net::HttpSink sink;
  sink.on_response = [&](const net::HttpResponse& response) -> errorx::Status {
    if (response.status < 200 || response.status > 299)
      return Plainf("read release index %s: server answered %s", helper::RedactURL(url).c_str(),
                    response.status_text.c_str());
    if (response.content_length > static_cast<int64_t>(kMaxIndexBytes)) return TooLarge(url);
    if (response.content_length > 0) on_length(static_cast<size_t>(response.content_length));
    return {};
  };
  sink.on_body = [&](const char* data, size_t size) -> errorx::Status {
    if (size > kMaxIndexBytes - received) return TooLarge(url);
    received += size;
    return on_body(data, size);
  };
  return client->Get(url, sink);
}

// The files the reader hands to Keep: most files are for other systems, and
// the reader drops them before any call.
constexpr net::IndexWanted kArchives = {platform::kGoos, platform::kGoarch, "archive"};

// The record of an archive for this system (the reader hands out no other),
// of a stable release unless `unstable`. For a streamed index this runs on
// the reader's thread while the transfer goes on.
void Keep(Catalogue& kept, bool unstable, const net::IndexFile& file) {
  if (!unstable && !file.stable) return;
  // A name that is not a safe release name would reach paths, URLs and
  // PATH; such a record is skipped as if the index did not hold it.
  if (!helper::IsReleaseName(file.version)) return;
  kept.Add(file.version, file.filename, file.sha256, file.size, file.stable);
}

errorx::Error ReadError(const std::string& source, const errorx::Status& read) {
  return Plainf("read release index %s: %s", source.c_str(), read.error().Text().c_str());
}

// The archives for this system among the index's bytes, sorted. `source`
// names where the bytes came from in an error.
Result<Catalogue> SelectArchives(const IndexBuffer& body, const std::string& source, bool ascend, bool unstable) {
  Catalogue kept;
  const errorx::Status read = net::ParseIndex(
      body.data(), body.size(), [&](const net::IndexFile& file) { Keep(kept, unstable, file); }, kArchives);
  if (!read.ok()) return ReadError(source, read);
  kept.Sort(ascend);
  return kept;
}

// The archives beside the cached copy, read, filtered and sorted on a
// thread of their own while the index arrives: most often the index is the
// copy, and then nothing is left to do after its last byte.
class ArchivesAhead {
 public:
  ArchivesAhead(std::string copy_path, bool ascend, bool unstable)
      : copy_path_(std::move(copy_path)), ascend_(ascend), unstable_(unstable) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // Without a thread the archives are read after the transfer.
    }
  }
  ~ArchivesAhead() {
    if (thread_.joinable()) thread_.join();
  }
  ArchivesAhead(const ArchivesAhead&) = delete;
  ArchivesAhead& operator=(const ArchivesAhead&) = delete;

  // The catalogue, sorted, when the index was the copy whole and the
  // archives read were that copy's.
  std::optional<Catalogue> Take(const IndexCacheUpdate& cache) {
    if (!thread_.joinable()) return std::nullopt;
    thread_.join();
    if (!copy_ || !cache.IsUnchangedCopy(*copy_)) return std::nullopt;
    return std::move(kept_);
  }

 private:
  // Only memory can fail here; then the search reads on without it.
  void Run() {
    try {
      copy_ = ReadArchivesOfCopy(copy_path_, unstable_, kept_);
      if (copy_) kept_.Sort(ascend_);
    } catch (...) {
      copy_.reset();
    }
  }

  const std::string copy_path_;
  const bool ascend_;
  const bool unstable_;
  Catalogue kept_;
  std::optional<platform::FileInfo> copy_;
  std::thread thread_;
};

}  // namespace

// The index is compared with the cached copy while it arrives. For a
// search, nothing is parsed while its bytes are the copy's: an index that
// is the copy whole gives the archives kept beside the copy, at the pace of
// the transfer. From the first difference on (for install, from the first
// byte: its digests come from the server's bytes alone) it is read while it
// arrives, the bytes before handed over again, so little is left after its
// last byte.
Result<Catalogue> GetRemoteCatalogue(bool ascend, bool unstable, bool installing) {
  KELP_TRY_ASSIGN(url, config::GetVersionListAPI());
  // Every archive, stable or not, for the file beside the copy.
  Catalogue kept;
  net::IndexStream reader([&](const net::IndexFile& file) { Keep(kept, true, file); }, kArchives);
  const auto feed_reader = [&](const char* data, size_t size) { return reader.Feed(data, size); };
  bool reading = false;
  IndexCacheUpdate cache(kMaxIndexBytes, *url);
  // Started with the first bytes, once the network module has loaded:
  // reading beside the loading would slow it.
  std::optional<ArchivesAhead> ahead;
  auto copy_path = config::IndexCachePath(*url);
  const errorx::Status fetched = FetchIndex(
      *url, [&](size_t length) { cache.Expect(length); },
      [&](const char* data, size_t size) -> errorx::Status {
        const size_t before = cache.received();
        if (before == 0 && copy_path.ok() && !installing) ahead.emplace(*copy_path, ascend, unstable);
        cache.Feed(data, size);
        if (!installing && cache.Same()) return {};
        if (!reading) {
          reading = true;
          KELP_TRY(cache.Replay(before, feed_reader));
        }
        return reader.Feed(data, size);
      });
  KELP_TRY(fetched);
  if (!reading && ahead) {
    if (std::optional<Catalogue> early = ahead->Take(cache)) {
      // The archives beside the copy are right as they are.
      (void)cache.Save();
      return std::move(*early);
    }
  }
  // Lets go of the archives file, which Save may replace: Windows replaces
  // no file that is mapped.
  ahead.reset();
  if (!reading && (installing || !cache.ReadArchives(true, kept))) {
    // The copy's bytes, whose archives are missing or not that copy's, or
    // only its first part.
    kept = Catalogue();
    reading = true;
    KELP_TRY(cache.Replay(cache.received(), feed_reader));
  }
  if (reading) {
    const errorx::Status read = reader.Finish();
    if (!read.ok()) return ReadError(helper::RedactURL(*url), read);
  }
  // Only an index that reads is kept. The copy is a convenience for later
  // offline searches: failing to keep it fails nothing now.
  (void)cache.Save([&] {
    std::string lines;
    for (size_t i = 0; i < kept.size(); ++i) {
      const Archive archive = kept[i];
      AppendArchiveLine(lines, {archive.version, archive.filename, archive.sha256, archive.size, archive.stable});
    }
    return lines;
  });
  if (!unstable) kept.KeepIf([](const Archive& archive) { return archive.stable; });
  kept.Sort(ascend);
  return kept;
}

Result<std::vector<Version>> GetRemoteVersion(bool ascend, bool unstable) {
  KELP_TRY_ASSIGN(catalogue, GetRemoteCatalogue(ascend, unstable, true));
  return catalogue->Versions();
}

Result<CachedCatalogue> GetCachedCatalogue(bool ascend, bool unstable) {
  KELP_TRY_ASSIGN(cached, LoadIndexCache(false));
  // The archives kept beside the copy are the copy's, read without parsing
  // it; without them, the copy itself.
  if (Catalogue kept; ReadCachedArchives(*cached, unstable, kept)) {
    kept.Sort(ascend);
    return CachedCatalogue{std::move(kept), cached->age_seconds};
  }
  KELP_TRY(cached->MapBody());
  KELP_TRY_ASSIGN(archives, SelectArchives(cached->body, platform::ShownPath(cached->path), ascend, unstable));
  return CachedCatalogue{std::move(*archives), cached->age_seconds};
}

Result<DownloadURL> ChooseDownloadURL(const std::string& version) {
  KELP_TRY_ASSIGN(mirror, config::GetMirror());
  DownloadURL download;
  download.filename = root::ArchiveFileName(version);
  KELP_TRY_ASSIGN(url, net::JoinUrl(*mirror, download.filename));
  download.url = std::move(*url);
  return download;
}

}  // namespace kelp::version
