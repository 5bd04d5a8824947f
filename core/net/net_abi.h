/* The C interface between the executable and the network-and-archive module.
 * The module carries libcurl, libcrypto, libarchive and the index reader, so the
 * commands that need none of them start without loading those libraries.
 * Only C types cross: each side may link its own copy of the C++ runtime.
 * Every failing call returns nonzero and sets *error to a malloc'ed message
 * that the caller frees with free(). */
#ifndef KELP_NET_ABI_H
#define KELP_NET_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KELP_NET_ABI_VERSION 2
#define KELP_NET_ENTRY "kelp_net_load"

/* Readable bytes that parse_index needs after the end of its text: the
 * reader loads whole vector words, so the text is parsed in place. */
#define KELP_NET_JSON_PADDING 64

typedef struct kelp_http_request {
  const char* url;
  /* The configured proxy URL, or "" to take it from the environment
   * (HTTP_PROXY, HTTPS_PROXY, NO_PROXY, either case). */
  const char* proxy;
  /* Overall limit for the whole exchange in milliseconds; 0 for none. */
  long timeout_ms;
  /* Abandon the transfer when no byte arrives for this long, connecting
   * included; 0 for never. */
  long stall_seconds;
  /* Nonzero: offer gzip and hand over the decoded body (the index).
   * Zero: ask for the identity encoding and hand over the bytes as sent,
   * whatever Content-Encoding says (archives, whose digest is of those bytes). */
  int accept_compressed;
} kelp_http_request;

typedef struct kelp_http_sink {
  void* context;
  /* Called once for the final response, before its first body byte.
   * content_length is -1 when the response announces none.
   * Returning nonzero stops the transfer without an error. */
  int (*on_response)(void* context, long status, const char* status_text, int64_t content_length);
  /* Called for each chunk of the body; returning nonzero aborts the transfer
   * and the caller's own error is reported by the caller. */
  int (*on_body)(void* context, const void* data, size_t size);
} kelp_http_sink;

typedef struct kelp_index_file {
  const char* release; /* the enclosing release's version */
  int stable;          /* the enclosing release's stable flag */
  const char* filename;
  const char* os;
  const char* arch;
  const char* version;
  const char* sha256;
  uint64_t size;
  const char* kind;
} kelp_index_file;

typedef struct kelp_net_api {
  uint32_t abi_version;

  /* One GET with redirects (at most 10; from https only to https) and the
   * proxy rule. Returns 0 when the transfer ended normally or was stopped by
   * on_response, 1 when it failed (error set), 2 when on_body aborted it
   * (error not set). */
  int (*http_get)(const kelp_http_request* request, const kelp_http_sink* sink, char** error);

  /* Reads the release index (one JSON value; anything after it is ignored)
   * and calls on_file for every file of every release, in document order.
   * json[size] to json[size + KELP_NET_JSON_PADDING - 1] must be readable. */
  int (*parse_index)(const char* json, size_t size, void* context,
                     void (*on_file)(void* context, const kelp_index_file* file), char** error);

  /* The mirror URL with one path segment added, cleaned and escaped. */
  int (*join_url)(const char* base, const char* segment, char** joined, char** error);

  /* Checks that text parses as a URL (the proxy setting). */
  int (*check_url)(const char* text, char** error);

  /* SHA-256 fed in chunks. */
  void* (*sha256_new)(void);
  void (*sha256_update)(void* state, const void* data, size_t size);
  /* Writes 64 lower-case hexadecimal digits and a NUL, and frees the state. */
  void (*sha256_finish)(void* state, char hex[65]);

  /* Unpacks the archive open on fd, whose path decides the format, into dir.
   * A tar.gz is read forward from fd's current position. */
  int (*extract)(int fd, const char* path, const char* dir, char** error);
} kelp_net_api;

typedef const kelp_net_api* (*kelp_net_entry)(void);

#ifdef __cplusplus
}
#endif

#endif
