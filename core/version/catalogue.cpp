#include "core/version/catalogue.hpp"

#include <cstdlib>
#include <new>
#include <string_view>

#include "core/config/config.hpp"
#include "core/config/http_client.hpp"
#include "core/helper/redact.hpp"
#include "core/helper/release_name.hpp"
#include "core/layout/owned_names.hpp"
#include "core/net/net_module.hpp"
#include "core/platform.hpp"
#include "core/version/index_buffer.hpp"
#include "core/version/index_cache.hpp"
#include "ordo/ordo.hpp"

namespace kelp {

using errorx::Plainf;
using errorx::Result;

namespace {

// The upstream index is some 2 MB; a body far beyond that is no index, and
// must not take the memory it claims.
constexpr size_t kMaxIndexBytes = size_t{64} << 20;

errorx::Error TooLarge(const std::string& url) {
  return Plainf("read release index %s: larger than 64 MiB", RedactURL(url).c_str());
}

// The index as the server sent it: a 2xx answer of at most kMaxIndexBytes.
// It may trickle in, as long as no 10 s pass without a byte.
Result<IndexBuffer> FetchIndex(const std::string& url) {
  auto client = GetHttpClient();
  if (!client.ok()) return client.error();
  client->SetTimeoutMs(0);
  client->SetStallSeconds(IndexIdleSeconds());
  client->SetAcceptCompressed(true);
  IndexBuffer body(kMaxIndexBytes);
  HttpSink sink;
  sink.on_response = [&](const HttpResponse& response) -> errorx::Status {
    if (response.status < 200 || response.status > 299)
      return Plainf("read release index %s: server answered %s", RedactURL(url).c_str(), response.status_text.c_str());
    if (response.content_length > static_cast<int64_t>(kMaxIndexBytes)) return TooLarge(url);
    if (response.content_length <= 0) return {};
    return body.Reserve(static_cast<size_t>(response.content_length));
  };
  sink.on_body = [&](const char* data, size_t size) -> errorx::Status {
    if (size > kMaxIndexBytes - body.size()) return TooLarge(url);
    return body.Append(data, size);
  };
  KELP_TRY(client->Get(url, sink));
  return body;
}

struct Selection {
  bool unstable;
  std::vector<Version> kept;
  bool out_of_memory = false;
};

std::string_view View(const kelp_index_text& text) { return {text.data, text.size}; }
std::string Copy(const kelp_index_text& text) { return std::string(text.data, text.size); }

void Keep(Selection* selection, const kelp_index_file* file) {
  if (!selection->unstable && file->stable == 0) return;
  // The cheap tests first: most files are for other systems.
  if (View(file->kind) != "archive" || View(file->os) != platform::kGoos || View(file->arch) != platform::kGoarch)
    return;
  // A name that is not a safe release name would reach paths, URLs and
  // PATH; such a record is skipped as if the index did not hold it.
  if (!IsReleaseName(View(file->version))) return;
  Version version;
  version.Filename = Copy(file->filename);
  version.Os = Copy(file->os);
  version.Arch = Copy(file->arch);
  version.Version = Copy(file->version);
  version.Sha256 = Copy(file->sha256);
  version.Size = file->size;
  version.Kind = Copy(file->kind);
  version.Stable = file->stable != 0;
  selection->kept.push_back(std::move(version));
}

// Called from the module, through which nothing may be thrown.
void KeepArchive(void* context, const kelp_index_file* file) noexcept {
  auto* selection = static_cast<Selection*>(context);
  try {
    Keep(selection, file);
  } catch (const std::bad_alloc&) {
    selection->out_of_memory = true;
  }
}

}  // namespace

namespace {

// The archives for this system among the index's bytes, sorted. `source`
// names where the bytes came from in an error.
Result<std::vector<Version>> SelectArchives(const IndexBuffer& body, const std::string& source, bool ascend,
                                            bool unstable) {
  auto api = net::Api();
  if (!api.ok()) return api.error();
  Selection selection{unstable, {}};
  char* error = nullptr;
  if ((*api)->parse_index(body.data(), body.size(), &selection, KeepArchive, &error) != 0)
    return Plainf("read release index %s: %s", source.c_str(), net::TakeError(error).Text().c_str());
  if (selection.out_of_memory) return Plainf("read release index %s: out of memory", source.c_str());
  ordo::SortByName(
      selection.kept, [](const Version& v) -> const std::string& { return v.Version; }, !ascend);
  return std::move(selection.kept);
}

}  // namespace

Result<std::vector<Version>> GetRemoteVersion(bool ascend, bool unstable) {
  auto url = GetVersionListAPI();
  if (!url.ok()) return url.error();
  auto body = FetchIndex(*url);
  if (!body.ok()) return body.error();
  auto versions = SelectArchives(*body, RedactURL(*url), ascend, unstable);
  // Only an index that reads is kept. The copy is a convenience for later
  // offline searches: failing to keep it fails nothing now.
  if (versions.ok()) (void)SaveIndexCache(body->data(), body->size());
  return versions;
}

Result<CachedVersions> GetCachedVersion(bool ascend, bool unstable) {
  auto cached = LoadIndexCache();
  if (!cached.ok()) return cached.error();
  auto versions = SelectArchives(cached->body, cached->path, ascend, unstable);
  if (!versions.ok()) return versions.error();
  return CachedVersions{std::move(*versions), cached->age_seconds};
}

Result<DownloadURL> ChooseDownloadURL(const std::string& version) {
  auto mirror = GetMirror();
  if (!mirror.ok()) return mirror.error();
  DownloadURL download;
  download.filename = ArchiveFileName(version);
  auto api = net::Api();
  if (!api.ok()) return api.error();
  char* joined = nullptr;
  char* error = nullptr;
  if ((*api)->join_url(mirror->c_str(), download.filename.c_str(), &joined, &error) != 0) return net::TakeError(error);
  download.url = joined;
  std::free(joined);
  return download;
}

}  // namespace kelp
