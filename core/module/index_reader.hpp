#pragma once

// The release index reader, whole or in pieces: one pass over the text, in
// place, that checks the whole first JSON value as strictly as a validating
// parser but builds nothing for the values that search does not use. The
// text is followed by KELP_NET_JSON_PADDING readable zero bytes.
#include <cstddef>
#include <memory>
#include <string>

#include "core/helper/byte_block.hpp"
#include "core/module/net_abi.h"

namespace kelp::net_module {
inline namespace KELP_BYTES_NAMESPACE {

class IndexReader {
 public:
  using OnFile = void (*)(void* context, const kelp_index_file* file);

  // Only the files wanted go out; their texts must outlive the reader.
  IndexReader(void* context, OnFile on_file, const kelp_index_wanted& wanted = {});
  ~IndexReader();
  IndexReader(const IndexReader&) = delete;
  IndexReader& operator=(const IndexReader&) = delete;

  // Reads text to its end from where the reading stands, as one whole text
  // (a reading from the start when nothing was read yet). The files of each
  // release go out once the release is read whole, since its version and
  // stable flag may follow them.
  bool ReadRest(const char* text, size_t size);

  // Reads the releases that lie whole in text, the start of what ReadRest
  // will be given (the padding behind it zero, as there), and returns how
  // many bytes lie before the reading's new place: the next call or ReadRest
  // takes the text from there. A release
  // is read only when its closing brace is at hand, so it reads and goes
  // out exactly as in a whole reading; one that fails is left to ReadRest,
  // which reports the fault.
  size_t ReadSome(const char* text, size_t size);

  // A fault lies ahead of the reading that more bytes will not mend: only
  // ReadRest can pass it.
  bool blocked() const;

  std::string Error() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace KELP_BYTES_NAMESPACE
}  // namespace kelp::net_module
