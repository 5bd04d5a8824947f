#pragma once

// The functions behind the module's C interface, each defined in the source
// file of its subsystem. None of them lets an exception escape.
#include "core/module/net_abi.h"

namespace kelp::net_module {

int HttpGet(const kelp_http_request* request, const kelp_http_sink* sink, char** error);
// Reads the release index (one JSON value; anything after it is ignored) and
// calls on_file for every file of every release, in document order.
// json[size] to json[size + KELP_NET_JSON_PADDING - 1] must be readable.
// Linked into the executable itself, not reached through the module.
int ParseIndex(const char* json, size_t size, void* context,
               void (*on_file)(void* context, const kelp_index_file* file), char** error);
int JoinUrl(const char* base, const char* segment, char** joined, char** error);
int CheckUrl(const char* text, char** error);
void* Sha256New();
void Sha256Update(void* state, const void* data, size_t size);
void Sha256Finish(void* state, char hex[65]);
int ExtractArchive(int fd, const char* path, const char* dir, uint64_t archive_size, char** error);
int ExtractGrowing(int fd, const char* dir, uint64_t archive_size, const kelp_growing_file* file, char** error);

}  // namespace kelp::net_module
