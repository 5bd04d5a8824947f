/* The C interface between the executable and the network-and-archive module.
 * The module carries libcurl, libcrypto and libarchive, so the commands that
 * need none of them start without loading those libraries. The release index
 * reader needs no library: the executable links it itself (module_parts.hpp),
 * so that reading the cached index loads nothing.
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

#define KELP_NET_ABI_VERSION 5
#define KELP_NET_ENTRY "kelp_net_load"

/* Readable bytes that the index reader needs after the end of its text: it
 * loads whole vector words, so the text is parsed in place. */
#define KELP_NET_JSON_PADDING 64

typedef struct kelp_http_request {
  const char* url;
  /* Header lines of the caller's own ("Range: bytes=10-"), or NULL. */
  const char* const* headers;
  size_t header_count;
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
  /* Polled during the transfer (about once a second while it waits): a
   * nonzero answer ends it as failed. NULL for never. */
  int (*cancelled)(void);
} kelp_http_request;

/* What the final response says of itself; texts are "" when absent. */
typedef struct kelp_http_response {
  long status;
  const char* status_text;
  int64_t content_length; /* -1 when the response announces none */
  const char* etag;
  const char* last_modified;
  const char* content_range;
} kelp_http_response;

typedef struct kelp_http_sink {
  void* context;
  /* Called once for the final response, before its first body byte.
   * Returning nonzero stops the transfer without an error. */
  int (*on_response)(void* context, const kelp_http_response* response);
  /* Called for each chunk of the body; returning nonzero aborts the transfer
   * and the caller's own error is reported by the caller. */
  int (*on_body)(void* context, const void* data, size_t size);
} kelp_http_sink;

/* A file that another thread is still writing. wait blocks until the file
 * holds more than `have` bytes or its writer stops, and returns the bytes it
 * holds: `have` itself once the file is complete, -1 when the writer gave
 * up. */
typedef struct kelp_growing_file {
  void* context;
  int64_t (*wait)(void* context, uint64_t have);
} kelp_growing_file;

/* A text value of the index, unescaped, not NUL-terminated: size bytes at
 * data, which may lie in the index's own bytes. Valid only during the
 * on_file call; an absent field is empty. Most texts have no escapes, so
 * pointing into the index spares copying the many files a caller drops. */
typedef struct kelp_index_text {
  const char* data;
  size_t size;
} kelp_index_text;

/* The files a reader hands out: those whose os, arch and kind are these.
 * An empty text takes any value. Most files of an index are for other
 * systems, and one that never goes out costs no call. */
typedef struct kelp_index_wanted {
  kelp_index_text os;
  kelp_index_text arch;
  kelp_index_text kind;
} kelp_index_wanted;

typedef struct kelp_index_file {
  kelp_index_text release; /* the enclosing release's version */
  int stable;              /* the enclosing release's stable flag */
  kelp_index_text filename;
  kelp_index_text os;
  kelp_index_text arch;
  kelp_index_text version;
  kelp_index_text sha256;
  uint64_t size;
  kelp_index_text kind;
} kelp_index_file;

typedef struct kelp_net_api {
  uint32_t abi_version;

  /* One GET with redirects (at most 10; from https only to https) and the
   * proxy rule. Returns 0 when the transfer ended normally or was stopped by
   * on_response, 1 when it failed (error set), 2 when on_body aborted it
   * (error not set), 3 when it failed in a way that may pass (refused or
   * reset connection, cut body, stall; error set). */
  int (*http_get)(const kelp_http_request* request, const kelp_http_sink* sink, char** error);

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
   * A tar.gz is read forward from fd's current position. archive_size (0
   * when unknown) bounds what the archive may unpack. */
  int (*extract)(int fd, const char* path, const char* dir, uint64_t archive_size, char** error);

  /* Unpacks a tar.gz from the start of the file open on fd while a writer
   * still appends to it, reading by offset. Fails when the writer gives up. */
  int (*extract_growing)(int fd, const char* dir, uint64_t archive_size, const kelp_growing_file* file, char** error);

  /* The h1: hash of the Go module zip open on fd, size bytes long, written
   * with its NUL into hash. Every entry must be a file whose name starts
   * with prefix ("golang.org/toolchain@v0.0.1-go1.22.3.linux-amd64/"). */
  int (*module_zip_hash)(int fd, uint64_t size, const char* prefix, char hash[64], char** error);

  /* 0 when signature is public_key's Ed25519 signature of the message, 1
   * when it is not, 2 when this build cannot check Ed25519 signatures. */
  int (*ed25519_verify)(const unsigned char public_key[32], const void* message, size_t size,
                        const unsigned char signature[64]);
} kelp_net_api;

typedef const kelp_net_api* (*kelp_net_entry)(void);

#ifdef __cplusplus
}
#endif

#endif
