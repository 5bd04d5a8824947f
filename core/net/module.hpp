#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/helper/file.hpp"
#include "pkg/errorx/result.hpp"

// What the executable asks of the network-and-archive module: HTTP,
// SHA-256 and the archive readers, and the index reader, which is linked in
// (it needs no library) so that reading the cached index loads nothing. The
// module is loaded on the first call that needs it, so a command that makes
// none starts without libcurl, libcrypto and libarchive. Nothing else of the
// executable knows how the module is reached.
namespace kelp::net {

struct HttpResponse {
  long status = 0;
  std::string status_text;      // "404 Not Found"
  int64_t content_length = -1;  // -1 when the response announces none
  // Empty when the response sends none.
  std::string etag;
  std::string last_modified;
  std::string content_range;
};

// Receives one response. A failed Status from either callback stops the
// transfer, and Get returns that Status.
struct HttpSink {
  // Called once, for the final response after any redirects, before its body.
  std::function<errorx::Status(const HttpResponse&)> on_response;
  // Called for each chunk of the body, in order.
  std::function<errorx::Status(const char* data, size_t size)> on_body;
};

// The HTTP client of every request: the proxy rule of the settings, an
// overall time limit and a stall limit.
class HttpClient {
 public:
  HttpClient(std::string proxy, long stall_seconds) : proxy_(std::move(proxy)), stall_seconds_(stall_seconds) {}

  // The limit for a whole exchange (connection, redirects, body); 0 for none.
  void SetTimeoutMs(long timeout_ms) { timeout_ms_ = timeout_ms; }
  long timeout_ms() const { return timeout_ms_; }
  // The limit for a silence, connecting included; 0 for none.
  void SetStallSeconds(long stall_seconds) { stall_seconds_ = stall_seconds; }
  long stall_seconds() const { return stall_seconds_; }
  // Offers gzip and hands the sink the decoded body. Without it the body is
  // asked for, and handed over, as the server stores it.
  void SetAcceptCompressed(bool accept) { accept_compressed_ = accept; }
  // The configured proxy; empty when the environment decides.
  const std::string& proxy() const { return proxy_; }

  // One GET of url, redirects followed (at most 10). A failure to connect,
  // a time-out, a stall, a cut body or too many redirects is an error naming
  // the URL (its password as "xxxxx"); the status code is left to the sink.
  errorx::Status Get(const std::string& url, const HttpSink& sink) const;

  // The same with header lines of the caller's own ("Range: bytes=10-").
  // A failure of the transfer itself that might not recur on another try (a
  // refused or reset connection, a cut body, a stall) has the code kTransient.
  errorx::Status Get(const std::string& url, const std::vector<std::string>& headers, const HttpSink& sink) const;

 private:
  std::string proxy_;
  long stall_seconds_;
  long timeout_ms_ = 10000;
  bool accept_compressed_ = false;
};

// A new client with the proxy of config.toml (checked, so that a malformed
// one is the URL parser's error and nothing is sent) and a 10-second limit.
// The stall limit is KELP_STALL_SECONDS, 60 seconds unless set.
errorx::Result<HttpClient> GetHttpClient();

// Loads the module now and lets go of the pages of code and constant data
// that starting up and loading read (platform::ReleaseCodePages), for a
// command whose peak memory counts (install), before its first request: the
// peak came right after the load. A module that cannot load fails where it
// is first used, as without this.
void LoadModuleLean();

// The silence after which the index fetch gives up: KELP_INDEX_WAIT_SECONDS,
// 10 seconds unless set.
long IndexIdleSeconds();

// The time the whole index fetch may take, headers and all, so that a server
// that trickles keeps no search waiting: KELP_INDEX_DEADLINE_SECONDS, 60
// seconds unless set.
long IndexDeadlineSeconds();

// Zero bytes that ParseIndex needs after the end of its text: the reader
// loads whole vector words, so the text is parsed in place, and a zero byte
// ends every scan there.
inline constexpr size_t kIndexPadding = 64;

// One file of the release index. The texts are unescaped and may point into
// the index's own bytes: they are valid only during the call that hands
// them over. An absent field is empty.
struct IndexFile {
  std::string_view release;  // the enclosing release's version
  bool stable = false;       // the enclosing release's stable flag
  std::string_view filename;
  std::string_view os;
  std::string_view arch;
  std::string_view version;
  std::string_view sha256;
  uint64_t size = 0;
  std::string_view kind;
};

// The files a reading hands out: those whose os, arch and kind are these.
// An empty one takes any value. The texts must outlive the reading.
struct IndexWanted {
  std::string_view os;
  std::string_view arch;
  std::string_view kind;
};

// Reads the release index (one JSON value; anything after it is ignored)
// and calls on_file for every file wanted of every release, in document
// order. json[size] to json[size + kIndexPadding - 1] must be readable and zero.
// Running out of memory in on_file ends the reading with the error "out of
// memory".
errorx::Status ParseIndex(const char* json, size_t size, const std::function<void(const IndexFile&)>& on_file,
                          const IndexWanted& wanted = {});

// The same reading for an index that arrives in pieces: Feed takes its bytes
// in order, as they come, and the releases they complete are read on a
// thread of the stream's own, where on_file runs until Finish returns;
// Finish, after the last byte, reads the rest. on_file sees the same files
// in the same order, and Finish gives the same error, as ParseIndex over all
// the bytes. Feed fails only when memory runs out.
class IndexStream {
 public:
  explicit IndexStream(std::function<void(const IndexFile&)> on_file, const IndexWanted& wanted = {});
  ~IndexStream();
  IndexStream(const IndexStream&) = delete;
  IndexStream& operator=(const IndexStream&) = delete;

  errorx::Status Feed(const char* data, size_t size);
  errorx::Status Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The mirror URL with one path segment added, cleaned and escaped.
errorx::Result<std::string> JoinUrl(const std::string& base, const std::string& segment);

// Fails, with the URL parser's error, when text is no URL (the proxy setting).
errorx::Status CheckUrl(const std::string& text);

// SHA-256 fed in chunks.
class Sha256 {
 public:
  static errorx::Result<Sha256> Start();
  Sha256(Sha256&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }
  Sha256& operator=(Sha256&&) = delete;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  void Update(const void* data, size_t size);
  // 64 lower-case hexadecimal digits; nothing may be fed after it.
  std::string Finish();

 private:
  explicit Sha256(void* state) : state_(state) {}
  void* state_;
};

// The h1: hash of the Go module zip open in file, size bytes long: the
// SHA-256 of the list of its files' SHA-256 digests and names, as the go
// command computes it. An entry that is no file below prefix
// ("golang.org/toolchain@v0.0.1-go1.22.3.linux-amd64/"), a damaged member or a
// name held twice is an error.
errorx::Result<std::string> ModuleZipHash(platform::File& file, uint64_t size, const std::string& prefix);

// True when signature (64 bytes) is public_key's (32 bytes) Ed25519
// signature of message; an error when this build cannot check one.
errorx::Result<bool> VerifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature);

// The 32 bytes of the SHA-256 of data.
errorx::Result<std::string> Sha256Bytes(std::string_view data);

// Unpacks the archive open in file into dir, which need not exist; the
// format follows the file's path: one ending in "tar.gz" is a gzip-compressed
// tar read from the file's current position, one ending in "zip" a zip
// archive. Any other ending is the "error" kind "unsupported archive format:
// <extension>". Entries keep their stored names below dir (go/bin/go lands in
// <dir>/go/bin/go); an entry that would leave dir is refused, and so is
// unpacking more than 64 times archive_size (0 when unknown: the bytes read
// stand in), more than 16 GiB or more than a million entries. The file stays
// open.
errorx::Status Extract(platform::File& file, const std::string& dir, uint64_t archive_size = 0);

// Blocks until the file holds more than `have` bytes or its writer stops,
// and returns the bytes it holds: `have` itself once the file is complete,
// -1 when the writer gave up.
using WaitForGrowth = std::function<int64_t(uint64_t have)>;

// Unpacks a tar.gz from the start of the file open on fd while another
// thread still appends to it, reading by offset. Fails when the writer gives
// up; archive_size bounds what it may unpack, as for Extract.
errorx::Status ExtractGrowing(int fd, const std::string& dir, uint64_t archive_size, const WaitForGrowth& wait);

}  // namespace kelp::net
