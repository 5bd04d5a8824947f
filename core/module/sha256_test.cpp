/*
 * Checks the digest functions against known SHA-256 values, feeding the same data in pieces of
 * different sizes, since the split must not change the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/module/module_parts.hpp"

namespace kelp::net_module {
namespace {

std::string Digest(const std::string& data, size_t chunk) {
  void* state = Sha256New();
  // Empty data skips the loop, so Finish then runs on a state that was never updated.
  for (size_t at = 0; at < data.size(); at += chunk)
    Sha256Update(state, data.data() + at, std::min(chunk, data.size() - at));
  char hex[65];
  Sha256Finish(state, hex);
  return hex;
}

TEST(Sha256, KnownDigestsInAnyChunking) {
  struct Case {
    std::string data, want, why;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "empty"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "abc"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", "two blocks"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", "a million a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // 63 is one short of SHA-256's 64-byte block, so pieces straddle block boundaries; size plus
    // one passes everything in one call and is never 0, even for empty data.
    for (size_t chunk : {size_t{1}, size_t{63}, size_t{4096}, c.data.size() + 1}) {
      if (chunk == 1 && c.data.size() > 1000) continue;
      SCOPED_TRACE(chunk);
      EXPECT_EQ(Digest(c.data, chunk), c.want);
    }
  }
}

}  // namespace
}  // namespace kelp::net_module
