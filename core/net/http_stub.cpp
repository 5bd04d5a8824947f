/*
 * Fills the module's entry points with placeholders. Those that can fail return 1 with a message
 * from Duplicate, which the caller frees; the hash functions keep no state and give an empty
 * digest.
 */
#include "core/net/module_parts.hpp"

namespace kelp::net_module {

int HttpGet(const kelp_http_request*, const kelp_http_sink*, char** error) {
  *error = Duplicate("http: not built yet");
  return 1;
}
int ParseIndex(const char*, size_t, void*, void (*)(void*, const kelp_index_file*), char** error) {
  *error = Duplicate("index: not built yet");
  return 1;
}
int JoinUrl(const char*, const char*, char**, char** error) {
  *error = Duplicate("url: not built yet");
  return 1;
}
int CheckUrl(const char*, char** error) {
  *error = Duplicate("url: not built yet");
  return 1;
}
void* Sha256New() { return nullptr; }
void Sha256Update(void*, const void*, size_t) {}
void Sha256Finish(void*, char hex[65]) { hex[0] = '\0'; }

}  // namespace kelp::net_module
