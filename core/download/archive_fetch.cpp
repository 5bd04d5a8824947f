#include "core/download/archive_fetch.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/download/digest_follower.hpp"
#include "core/download/growing_extraction.hpp"
#include "core/download/partial_download.hpp"
#include "core/download/progress_bar.hpp"
#include "core/helper/interrupt.hpp"
#include "core/helper/path.hpp"
#include "core/helper/redact.hpp"
#include "core/helper/tipf.hpp"
#include "core/net/module.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/paths.hpp"

namespace kelp::download {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

constexpr long kHttpOk = 200;
constexpr long kHttpPartial = 206;
constexpr long kHttpRangeNotSatisfiable = 416;
constexpr long kHttpNotFound = 404;
constexpr long kHttpGone = 410;
constexpr long kHttpServerError = 500;
constexpr int kRetries = 3;
constexpr long kBackoffUnitMs = 1000;

// The first retry waits KELP_RETRY_DELAY_MS, a second unless set; each further one twice as long.
long BackoffUnitMs() {
  const char* value = platform::GetEnv("KELP_RETRY_DELAY_MS");
  if (value == nullptr || *value == '\0') return kBackoffUnitMs;
  char* end = nullptr;
  const long ms = std::strtol(value, &end, 10);
  return *end == '\0' && ms >= 0 ? ms : kBackoffUnitMs;
}

// Sleeps, waking early when the run is asked to stop.
void Pause(long ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until && helper::Interrupted() == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(ms, 50)));
}

// Whole seconds print without decimals: 2000 gives "2s", 1500 gives "1.50s".
std::string DelayText(long ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : errorx::Sprintf("%.2fs", static_cast<double>(ms) / 1000);
}

struct ContentRange {
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t total = 0;
};

// "bytes 100-999/1000"; nullopt for anything else (an unknown total too).
std::optional<ContentRange> ParseContentRange(const std::string& text) {
  ContentRange range;
  unsigned long long first = 0;
  unsigned long long last = 0;
  unsigned long long total = 0;
  int used = 0;
  // sscanf does not count %n in its result, so three means all numbers were read. Comparing used
  // with the length refuses trailing text, and last < total means last + 1 cannot overflow later.
  if (std::sscanf(text.c_str(), "bytes %llu-%llu/%llu%n", &first, &last, &total, &used) != 3 ||
      static_cast<size_t>(used) != text.size() || first > last || last >= total)
    return std::nullopt;
  range.first = first;
  range.last = last;
  range.total = total;
  return range;
}

// Empties dir, keeping the directory itself (and so the run's hold on it).
void ClearDir(const std::string& dir) {
  auto names = platform::ListDir(dir);
  if (!names.ok()) return;
  for (const std::string& name : *names) (void)helper::RemoveAll(helper::JoinPath(dir, name));
}

// A file that could not be read back has an empty digest, which differs from any listed sum and so
// fails here.
Status CheckDigest(const version::Version& version, const std::string& filename, const std::string& digest) {
  if (version.Sha256.empty() || digest == version.Sha256) return {};
  return errorx::Errorf("sha256 hash check failed for %s: expected %s, got %s", filename.c_str(),
                        version.Sha256.c_str(), digest.c_str());
}

class ArchiveFetch {
 public:
  ArchiveFetch(const version::Version& version, const version::DownloadURL& download, std::string stream_dir,
               net::HttpClient client, PartialFile partial)
      : version_(version),
        download_(download),
        stream_dir_(std::move(stream_dir)),
        client_(std::move(client)),
        partial_(std::move(partial)) {}

  Result<FetchedArchive> Run(const std::string& cache_path);

 private:
  // kRetry waits and uses up one of the retries; kFromZero asks again at once and costs none;
  // kFailed ends the run.
  enum class Outcome { kDone, kRetry, kFromZero, kFailed };

  Outcome Attempt(std::optional<errorx::Error>& failure);
  Status OnResponse(const net::HttpResponse& response);
  Status OnBody(const char* data, size_t size);
  bool Fits(const net::HttpResponse& response) const;
  Status Follow();
  void StopFollowing();
  Status StartOver();
  void StartBar(int64_t total);
  void EndBar();
  errorx::Error Fail(errorx::Error error);

  const version::Version& version_;
  const version::DownloadURL& download_;
  const std::string stream_dir_;
  const net::HttpClient client_;
  PartialFile partial_;
  std::optional<DigestFollower> digest_;
  std::optional<GrowingExtraction> extraction_;
  std::optional<ProgressBar> bar_;
  bool asked_range_ = false;
  bool resumed_ = false;
};

// The digest and the extraction read the file from its first byte, what is
// there already included.
Status ArchiveFetch::Follow() {
  KELP_TRY_ASSIGN(sha256, net::Sha256::Start());
  digest_.emplace(std::move(*sha256), partial_.file(), partial_.size());
  if (!stream_dir_.empty())
    extraction_.emplace(static_cast<int>(partial_.file().handle()), stream_dir_, version_.Size, partial_.size());
  return {};
}

// Joins both threads, so nobody reads the file or writes to stream_dir_ once this returns. Does
// nothing for a follower that is not running.
void ArchiveFetch::StopFollowing() {
  if (extraction_) extraction_->Abandon();
  extraction_.reset();
  if (digest_) (void)digest_->Finish();
  digest_.reset();
}

// The order matters: the threads stop before the directory is emptied and the file truncated, and
// Follow comes last so that the new ones start from size 0.
Status ArchiveFetch::StartOver() {
  StopFollowing();
  if (!stream_dir_.empty()) ClearDir(stream_dir_);
  KELP_TRY(partial_.Restart());
  resumed_ = false;
  return Follow();
}

// A 206 continues the bytes there only when its range starts at their end,
// runs to the end of the file and comes from the same version of it.
bool ArchiveFetch::Fits(const net::HttpResponse& response) const {
  const auto range = ParseContentRange(response.content_range);
  // With 100 bytes held, "bytes 100-999/1000" fits: it starts at 100, and 999 + 1 is the total.
  // The body must then be 900 bytes long, if its length is given.
  if (!range || range->first != partial_.size() || range->last + 1 != range->total) return false;
  if (response.content_length >= 0 && static_cast<uint64_t>(response.content_length) != range->total - range->first)
    return false;
  const PartialInfo& info = partial_.info();
  if (!response.etag.empty() && response.etag != info.etag) return false;
  // The date decides only when no ETag was stored.
  if (info.etag.empty() && !response.last_modified.empty() && response.last_modified != info.last_modified)
    return false;
  return true;
}

Status ArchiveFetch::OnResponse(const net::HttpResponse& response) {
  if (response.status >= kHttpServerError) {
    // A server error may pass: the next try may reach another server or a
    // server that recovered.
    return errorx::Errorf("download failed: %s: %s", response.status_text.c_str(),
                          helper::RedactURL(download_.url).c_str())
        .SetCode(errorx::Code::kTransient);
  }
  int64_t total = response.content_length;
  if (asked_range_ && (response.status == kHttpPartial || response.status == kHttpRangeNotSatisfiable)) {
    if (response.status != kHttpPartial || !Fits(response))
      return Plainf("the server's range does not continue the partial download").SetCode(errorx::Code::kStale);
    resumed_ = true;
    total = static_cast<int64_t>(ParseContentRange(response.content_range)->total);
  } else if (response.status == kHttpOk) {
    // The whole body follows: the bytes there are of no use any more.
    if (partial_.size() > 0) KELP_TRY(StartOver());
    partial_.Remember({download_.url, response.etag, response.last_modified});
  } else {
    // A module proxy's 404 or 410 sends the caller on to the next proxy.
    const bool absent = response.status == kHttpNotFound || response.status == kHttpGone;
    return errorx::Errorf("download failed: %s: %s", response.status_text.c_str(),
                          helper::RedactURL(download_.url).c_str())
        .SetCode(absent ? errorx::Code::kNotFound : errorx::Code::kFailed);
  }
  StartBar(total);
  return {};
}

Status ArchiveFetch::OnBody(const char* data, size_t size) {
  if (helper::Interrupted() != 0) return helper::InterruptedError();
  if (bar_) (void)bar_->Write(data, size);
  KELP_TRY(partial_.Append(data, size));
  digest_->Advance(size);
  if (extraction_) extraction_->Advance(size);
  return {};
}

void ArchiveFetch::StartBar(int64_t total) {
  if (helper::Silence) return;
  bar_.emplace(DownloadProcessBar(total, "Downloading " + download_.filename, "\n"));
  if (partial_.size() > 0) (void)bar_->Resume(partial_.size());
}

// Ends the bar's line, after a failed transfer too, so that what follows
// starts a line of its own; a stopped one is not drawn again.
void ArchiveFetch::EndBar() {
  if (bar_) (void)(helper::Interrupted() != 0 ? bar_->Abandon() : bar_->Finish());
  bar_.reset();
}

ArchiveFetch::Outcome ArchiveFetch::Attempt(std::optional<errorx::Error>& failure) {
  // Bytes without a validator cannot be matched to the rest of anything.
  if (partial_.size() > 0 && partial_.validator().empty()) {
    if (Status restarted = StartOver(); !restarted.ok()) {
      failure = restarted.error();
      return Outcome::kFailed;
    }
  }
  std::vector<std::string> headers;
  asked_range_ = partial_.size() > 0;
  if (asked_range_)
    headers = {"Range: bytes=" + std::to_string(partial_.size()) + "-", "If-Range: " + partial_.validator()};
  net::HttpSink sink;
  sink.on_response = [&](const net::HttpResponse& response) { return OnResponse(response); };
  sink.on_body = [&](const char* data, size_t size) { return OnBody(data, size); };
  const Status got = client_.Get(download_.url, headers, sink);
  EndBar();
  if (helper::Interrupted() != 0) {
    failure = helper::InterruptedError();
    return Outcome::kFailed;
  }
  if (!got.ok() && got.error().Is(errorx::Code::kStale)) {
    const Status restarted = StartOver();
    if (restarted.ok()) return Outcome::kFromZero;
    failure = restarted.error();
    return Outcome::kFailed;
  }
  if (got.ok()) return Outcome::kDone;
  failure = got.error();
  return got.error().Is(errorx::Code::kTransient) ? Outcome::kRetry : Outcome::kFailed;
}

// Stops the threads first, because KeepOrDiscard may close the file they read.
errorx::Error ArchiveFetch::Fail(errorx::Error error) {
  StopFollowing();
  partial_.KeepOrDiscard();
  return error;
}

Result<FetchedArchive> ArchiveFetch::Run(const std::string& cache_path) {
  if (Status followed = Follow(); !followed.ok()) return Fail(followed.error());
  int retries = 0;
  bool refetched = false;
  for (;;) {
    std::optional<errorx::Error> failure;
    const Outcome outcome = Attempt(failure);
    if (outcome == Outcome::kFromZero) continue;
    if (outcome == Outcome::kRetry && retries < kRetries) {
      const long delay = BackoffUnitMs() << retries;
      ++retries;
      helper::Tipf("Retry %d of %d in %s: %s", retries, kRetries, DelayText(delay).c_str(), failure->Message().c_str());
      Pause(delay);
      continue;
    }
    if (outcome != Outcome::kDone) return Fail(*failure);
    const Status matched = CheckDigest(version_, download_.filename, digest_->Finish());
    digest_.reset();
    if (!matched.ok() && resumed_ && !refetched) {
      // The bytes kept from before may be what went wrong.
      refetched = true;
      helper::Tipf("Fetch %s again from its start: %s", download_.filename.c_str(), matched.error().Message().c_str());
      KELP_TRY(StartOver());
      continue;
    }
    if (!matched.ok()) {
      StopFollowing();
      partial_.Discard();
      return matched.error();
    }
    FetchedArchive fetched;
    if (extraction_) fetched.extracted = extraction_->End();
    extraction_.reset();
    KELP_TRY_ASSIGN(file, partial_.Commit(cache_path));
    KELP_TRY(file->Rewind());
    fetched.file = std::move(*file);
    return fetched;
  }
}

}  // namespace

Result<FetchedArchive> FetchArchive(const version::Version& version, const version::DownloadURL& download,
                                    const std::string& cache_dir, const std::string& stream_dir) {
  KELP_TRY_ASSIGN(client, net::GetHttpClient());
  client->SetTimeoutMs(0);
  KELP_TRY_ASSIGN(partial, PartialFile::Open(cache_dir, download.filename, download.url));
  ArchiveFetch fetch(version, download, stream_dir, std::move(*client), std::move(*partial));
  return fetch.Run(helper::JoinPath(cache_dir, download.filename));
}

}  // namespace kelp::download
