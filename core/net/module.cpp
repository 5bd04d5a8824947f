/*
 * Turns C++ calls into calls on a table of C function pointers and their outcomes back into Status
 * or Result. The table comes from Api(), whose single result all callers share; the index reader
 * is called directly instead. Callbacks cross as a plain function and a context pointer to a
 * bridge object, which holds exceptions back and remembers the failure, to be looked up after the
 * C call returns. Error texts come back as allocated memory that passes through TakeError.
 */
#include "core/net/module.hpp"

#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/config/config.hpp"
#include "core/helper/interrupt.hpp"
#include "core/module/archive_format.hpp"
#include "core/module/module_parts.hpp"
#include "core/module/net_abi.h"
#include "core/net/module_load.hpp"
#include "core/platform/memory.hpp"

// The bridge to the module's C interface: the one file of the executable
// that includes it, and the one place that holds the loaded module.
namespace kelp::net {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

// Callers pad their text by kIndexPadding while the C side states its own constant; a change to
// only one of them stops the build here.
static_assert(kIndexPadding == KELP_NET_JSON_PADDING);

namespace {

// Loaded on the first call, once for the whole run.
Result<const kelp_net_api*> Api() {
  // A function-local static is initialised once even when threads race to it. A failed load is
  // kept as well: later calls return the same error and do not try again.
  static const Result<const kelp_net_api*> api = LoadNetModule();
  return api;
}

}  // namespace

void LoadModuleLean() {
  (void)Api();
  // Has to follow the load, since the pages that loading reads are among those to let go.
  platform::ReleaseCodePages();
}

namespace {

// Turns a message the module allocated into an error, freeing it.
errorx::Error TakeError(char* message) {
  // The text is copied before the free below; a null message is accepted, and freeing null does
  // nothing.
  errorx::Error error(message != nullptr ? std::string(message) : std::string("unknown error"));
  std::free(message);
  return error;
}

// Carries the sink through the C interface and keeps the first failure of
// its callbacks, which the interface itself cannot carry.
struct SinkBridge {
  const HttpSink* sink;
  std::optional<errorx::Error> failure;
  bool answered = false;  // a response arrived, so the server was reached

  // Runs one callback; nothing may be thrown back through the module.
  template <typename Call>
  int Keep(Call&& call) noexcept {
    // The C caller sees only 0 to go on or 1 to stop; the reason stays in failure. Keep is
    // noexcept, so an exception not derived from std::exception ends the program.
    try {
      Status status = call();
      if (status.ok()) return 0;
      failure = status.error();
    } catch (const std::exception& e) {
      failure = errorx::Error(e.what());
    }
    return 1;
  }

  static int OnResponse(void* context, const kelp_http_response* response) {
    auto* bridge = static_cast<SinkBridge*>(context);
    // Set before the check for a callback, so that a sink without on_response still counts as
    // answered.
    bridge->answered = true;
    if (!bridge->sink->on_response) return 0;
    return bridge->Keep([&] {
      return bridge->sink->on_response(HttpResponse{response->status, response->status_text, response->content_length,
                                                    response->etag, response->last_modified, response->content_range});
    });
  }

  static int OnBody(void* context, const void* data, size_t size) {
    auto* bridge = static_cast<SinkBridge*>(context);
    if (!bridge->sink->on_body) return 0;
    return bridge->Keep([&] { return bridge->sink->on_body(static_cast<const char*>(data), size); });
  }
};

// Carries the index reader's callback through the C interface.
struct IndexBridge {
  // Borrowed: the function must outlive the bridge and every call made through it.
  const std::function<void(const IndexFile&)>* on_file;
  bool out_of_memory = false;

  static std::string_view View(const kelp_index_text& text) { return {text.data, text.size}; }

  // Called from the module, through which nothing may be thrown.
  static void OnFile(void* context, const kelp_index_file* file) noexcept {
    auto* bridge = static_cast<IndexBridge*>(context);
    // OnFile returns nothing and so cannot stop the reader; after the first failure the remaining
    // files are passed over here.
    if (bridge->out_of_memory) return;
    // The values are matched to IndexFile by position, so the order here must follow its
    // declaration. The views borrow the reader's memory.
    const IndexFile view{View(file->release), file->stable != 0, View(file->filename),
                         View(file->os),      View(file->arch),  View(file->version),
                         View(file->sha256),  file->size,        View(file->kind)};
    // Only std::bad_alloc is turned into a flag; anything else thrown by on_file meets the
    // noexcept and ends the program.
    try {
      (*bridge->on_file)(view);
    } catch (const std::bad_alloc&) {
      bridge->out_of_memory = true;
    }
  }
};

// Borrows the characters and carries their length, so the text needs no terminating NUL but must
// outlive its use.
kelp_index_text Text(std::string_view text) { return {text.data(), text.size()}; }

kelp_index_wanted Wanted(const IndexWanted& wanted) { return {Text(wanted.os), Text(wanted.arch), Text(wanted.kind)}; }

}  // namespace

Status HttpClient::Get(const std::string& url, const std::vector<std::string>& headers, const HttpSink& sink) const {
  KELP_TRY_ASSIGN(api, Api());
  // Holds pointers into the strings of headers, which stay alive and unchanged until http_get
  // returns.
  std::vector<const char*> lines;
  for (const std::string& header : headers) lines.push_back(header.c_str());
  const kelp_http_request request = {url.c_str(),
                                     lines.data(),
                                     lines.size(),
                                     proxy_.c_str(),
                                     timeout_ms_,
                                     stall_seconds_,
                                     accept_compressed_ ? 1 : 0,
                                     [] { return helper::Interrupted(); }};
  SinkBridge bridge{&sink, std::nullopt};
  const kelp_http_sink c_sink = {&bridge, SinkBridge::OnResponse, SinkBridge::OnBody};
  char* error = nullptr;
  const int rc = (*api)->http_get(&request, &c_sink, &error);
  // Codes 1 and 3 bring a message; 3 also marks the failure as one that another try might cure.
  if (rc == 1 || rc == 3) {
    errorx::Error failed = TakeError(error);
    if (rc == 3) failed.SetCode(errorx::Code::kTransient);
    // Advice about an unreachable server fits only when no response came; a body cut off after the
    // headers gets none.
    const std::string hint = bridge.answered ? "" : config::UnreachableHint(url);
    // Adding the hint builds a new error, so the code is handed on explicitly; otherwise
    // kTransient would be lost.
    return hint.empty() ? failed : errorx::Error(failed.Text() + "\n" + hint, failed.code());
  }
  // Checked whatever else rc is, because a callback that stopped the transfer left its reason
  // here, not in error.
  if (bridge.failure) return *bridge.failure;
  return {};
}

// The reader is linked in, not loaded: an offline search loads no library.
Status ParseIndex(const char* json, size_t size, const std::function<void(const IndexFile&)>& on_file,
                  const IndexWanted& wanted) {
  IndexBridge bridge{&on_file};
  char* error = nullptr;
  if (net_module::ParseIndex(json, size, Wanted(wanted), &bridge, IndexBridge::OnFile, &error) != 0)
    return TakeError(error);
  // The reader does not know that a callback ran out of memory and can still return 0, so the flag
  // is checked separately.
  if (bridge.out_of_memory) return errorx::Error("out of memory");
  return {};
}

// Member order matters: bridge points at on_file and stream at bridge, so they are built in that
// order and destroyed in reverse. Living on the heap keeps these addresses fixed.
struct IndexStream::State {
  State(std::function<void(const IndexFile&)> callback, const IndexWanted& wanted)
      : on_file(std::move(callback)),
        bridge{&on_file},
        stream(&bridge, IndexBridge::OnFile, net_module::kIndexBatch, Wanted(wanted)) {}

  std::function<void(const IndexFile&)> on_file;
  IndexBridge bridge;
  net_module::IndexStream stream;
};

IndexStream::IndexStream(std::function<void(const IndexFile&)> on_file, const IndexWanted& wanted)
    : state_(std::make_unique<State>(std::move(on_file), wanted)) {}

IndexStream::~IndexStream() = default;

Status IndexStream::Feed(const char* data, size_t size) {
  char* error = nullptr;
  if (state_->stream.Feed(data, size, &error) != 0) return TakeError(error);
  return {};
}

Status IndexStream::Finish() {
  char* error = nullptr;
  if (state_->stream.Finish(&error) != 0) return TakeError(error);
  // The flag is set on the stream's thread, so it is read only here, once Finish has returned and
  // on_file no longer runs.
  if (state_->bridge.out_of_memory) return errorx::Error("out of memory");
  return {};
}

Result<std::string> JoinUrl(const std::string& base, const std::string& segment) {
  KELP_TRY_ASSIGN(api, Api());
  char* joined = nullptr;
  char* error = nullptr;
  if ((*api)->join_url(base.c_str(), segment.c_str(), &joined, &error) != 0) return TakeError(error);
  std::string url = joined;
  std::free(joined);
  return url;
}

Status CheckUrl(const std::string& text) {
  KELP_TRY_ASSIGN(api, Api());
  char* error = nullptr;
  if ((*api)->check_url(text.c_str(), &error) != 0) return TakeError(error);
  return {};
}

Result<Sha256> Sha256::Start() {
  KELP_TRY_ASSIGN(api, Api());
  return Sha256((*api)->sha256_new());
}

// A digest that was started has a loaded module behind it.
Sha256::~Sha256() {
  // Finishing is also what frees the state, so an abandoned digest is finished and its digits
  // dropped. A moved-from or finished one holds null and is skipped.
  if (state_ != nullptr) (void)Finish();
}

void Sha256::Update(const void* data, size_t size) { (*Api())->sha256_update(state_, data, size); }

std::string Sha256::Finish() {
  // 64 digits and the terminating NUL, which the conversion to std::string relies on.
  char hex[65];
  (*Api())->sha256_finish(state_, hex);
  state_ = nullptr;
  return hex;
}

Result<std::string> ModuleZipHash(platform::File& file, uint64_t size, const std::string& prefix) {
  KELP_TRY_ASSIGN(api, Api());
  char hash[64];
  char* error = nullptr;
  if ((*api)->module_zip_hash(static_cast<int>(file.handle()), size, prefix.c_str(), hash, &error) != 0)
    return TakeError(error);
  return std::string(hash);
}

Result<bool> VerifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature) {
  // Wrong lengths are answered with false before the module is loaded; the C call takes no lengths
  // for these two and would read 32 and 64 bytes regardless.
  if (public_key.size() != 32 || signature.size() != 64) return false;
  KELP_TRY_ASSIGN(api, Api());
  const int verified = (*api)->ed25519_verify(reinterpret_cast<const unsigned char*>(public_key.data()), message.data(),
                                              message.size(), reinterpret_cast<const unsigned char*>(signature.data()));
  if (verified == 2) return Plainf("this build of kelp cannot check Ed25519 signatures");
  // 0 means the signature matches; any other code left at this point counts as not verified.
  return verified == 0;
}

Result<std::string> Sha256Bytes(std::string_view data) {
  KELP_TRY_ASSIGN(sha, Sha256::Start());
  sha->Update(data.data(), data.size());
  const std::string hex = sha->Finish();
  std::string raw(hex.size() / 2, '\0');
  // Works for lower-case digits only, as Finish gives them: "a7" becomes 10 * 16 + 7 = 167, one
  // byte.
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>(digit(hex[2 * i]) * 16 + digit(hex[2 * i + 1]));
  return raw;
}

Status Extract(platform::File& file, const std::string& dir, uint64_t archive_size) {
  const std::string& path = file.path();
  // Decided from the path alone, before Api(), so an unsupported archive is reported without
  // loading the module.
  if (archive_format::FormatOf(path) == archive_format::Format::kUnsupported)
    return errorx::Errorf("unsupported archive format: %s", archive_format::ExtensionOf(path).c_str());
  KELP_TRY_ASSIGN(api, Api());
  char* error = nullptr;
  if ((*api)->extract(static_cast<int>(file.handle()), path.c_str(), dir.c_str(), archive_size, &error) != 0)
    return TakeError(error);
  return {};
}

Status ExtractGrowing(int fd, const std::string& dir, uint64_t archive_size, const WaitForGrowth& wait) {
  KELP_TRY_ASSIGN(api, Api());
  // The context is a plain void*, hence the const_cast; the lambda restores the const before
  // calling. It captures nothing, which lets it become a C function pointer.
  const kelp_growing_file file = {const_cast<WaitForGrowth*>(&wait), [](void* context, uint64_t have) -> int64_t {
                                    return (*static_cast<const WaitForGrowth*>(context))(have);
                                  }};
  char* error = nullptr;
  if ((*api)->extract_growing(fd, dir.c_str(), archive_size, &file, &error) != 0) return TakeError(error);
  return {};
}

}  // namespace kelp::net
