#pragma once

// The functions behind the module's C interface, each defined in the source
// file of its subsystem. None of them lets an exception escape.
#include <cstddef>
#include <memory>

#include "core/helper/byte_block.hpp"
#include "core/module/net_abi.h"

namespace kelp::net_module {

int HttpGet(const kelp_http_request* request, const kelp_http_sink* sink, char** error);

// The index reader comes in the form its scans were built in (see
// core/helper/byte_block.hpp).
inline namespace KELP_BYTES_NAMESPACE {

// Reads the release index (one JSON value; anything after it is ignored) and
// calls on_file for every file of every release, in document order.
// json[size] to json[size + KELP_NET_JSON_PADDING - 1] must be readable and zero.
// Linked into the executable itself, not reached through the module.
int ParseIndex(const char* json, size_t size, void* context,
               void (*on_file)(void* context, const kelp_index_file* file), char** error);
// The same reading, handing out only the files wanted.
int ParseIndex(const char* json, size_t size, const kelp_index_wanted& wanted, void* context,
               void (*on_file)(void* context, const kelp_index_file* file), char** error);
// What an IndexStream gathers before its thread reads on: small, so that
// little is left to read after the last byte; each try reads again at most
// the one release cut off.
inline constexpr size_t kIndexBatch = 64 * 1024;

// The same reading of an index that arrives in pieces, so that it keeps
// pace with the transfer: Feed takes the bytes in order, and the files of
// each release go out once its bytes have all come, from a thread of the
// stream's own (on_file runs there, never at the same time as the caller's
// Feed or Finish); Finish, after the last byte, reads the rest. The files,
// their order and the error are exactly those of ParseIndex over all the
// bytes. Feed fails only when memory runs out; texts handed out are valid
// during the call, as for ParseIndex.
class IndexStream {
 public:
  // batch: the bytes gathered before each try to read on. Only the files
  // wanted go out; their texts must outlive the stream.
  IndexStream(void* context, void (*on_file)(void* context, const kelp_index_file* file), size_t batch = kIndexBatch,
              const kelp_index_wanted& wanted = {});
  ~IndexStream();
  IndexStream(const IndexStream&) = delete;
  IndexStream& operator=(const IndexStream&) = delete;

  int Feed(const char* data, size_t size, char** error);
  int Finish(char** error);

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace KELP_BYTES_NAMESPACE

int JoinUrl(const char* base, const char* segment, char** joined, char** error);
int CheckUrl(const char* text, char** error);
void* Sha256New();
void Sha256Update(void* state, const void* data, size_t size);
void Sha256Finish(void* state, char hex[65]);
int ExtractArchive(int fd, const char* path, const char* dir, uint64_t archive_size, char** error);
int ExtractGrowing(int fd, const char* dir, uint64_t archive_size, const kelp_growing_file* file, char** error);
int ModuleZipHash(int fd, uint64_t size, const char* prefix, char hash[64], char** error);
int Ed25519Verify(const unsigned char public_key[32], const void* message, size_t size,
                  const unsigned char signature[64]);

}  // namespace kelp::net_module
