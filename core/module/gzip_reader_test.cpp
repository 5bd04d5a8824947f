/*
 * Checks gzip decompression on data held in memory, both pulled through GzipReader and delivered
 * in chunks by InflatePipe. The tests compress repeatable text, in some cases cut or alter the
 * result, and feed it through StringReader, whose step decides how the input is split. Inflate
 * drives a GzipReader to its end or first error, so the table tests compare one string or one
 * error text. The pipe tests call Next themselves, because they check what arrives along the way
 * and whether a held chunk keeps its bytes.
 */
#include "core/module/gzip_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "core/module/inflate_pipe.hpp"
#include "core/module/test_archives.hpp"

namespace kelp::extract {
namespace {

using kelp::testing::Gzip;

// Hands out at most `step` bytes per read, so refills happen mid-member.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string data, size_t step = 1 << 20) : data_(std::move(data)), step_(step) {}
  errorx::Result<size_t> Read(void* buffer, size_t size) override {
    // At the end of the data the last term is 0, and a read of 0 bytes is what GzipReader takes as
    // the end of its source.
    const size_t n = std::min({size, step_, data_.size() - position_});
    std::copy_n(data_.data() + position_, n, static_cast<char*>(buffer));
    position_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t step_;
  // Never exceeds data_.size(), so the subtraction in Read cannot wrap around.
  size_t position_ = 0;
};

// Relies on Read filling the buffer except at the end of the stream: with a buffer of 7, "hello
// world" comes as 7 and then 4 bytes, and the short read ends the loop. Output that fills the last
// buffer exactly takes one more Read, which returns 0. On an error the text gathered so far is
// dropped.
errorx::Result<std::string> Inflate(const std::string& compressed, size_t read_step, size_t buffer_size) {
  // Declared before gzip, which keeps only a reference to it.
  StringReader source(compressed, read_step);
  GzipReader gzip(source);
  std::string out;
  std::string buffer(buffer_size, '\0');
  for (;;) {
    KELP_TRY_ASSIGN(n, gzip.Read(buffer.data(), buffer.size()));
    out.append(buffer, 0, *n);
    if (*n < buffer.size()) return out;
  }
}

std::string RandomText(size_t size, unsigned seed) {
  // The standard fixes this generator's sequence for a given seed, so a failing case can be
  // repeated.
  std::mt19937 random(seed);
  std::string text(size, '\0');
  // A small alphabet, so that the data compresses and back-references occur.
  for (char& c : text) c = static_cast<char>('a' + random() % 6);
  return text;
}

// Sets byte `at` from the end to a different value.
std::string Damaged(std::string data, size_t from_end) {
  // XOR with a nonzero value always changes the byte. from_end counts from 1, the last byte, up to
  // the size of data.
  data[data.size() - from_end] = static_cast<char>(data[data.size() - from_end] ^ 0x5a);
  return data;
}

TEST(GzipReader, RoundTripsAcrossSizesAndMembers) {
  const std::string big = RandomText(700000, 1);
  struct Case {
    std::string compressed;
    std::string want;
    const char* why;
  } cases[] = {
      {Gzip("hello world"), "hello world", "one small member"},
      {Gzip(big), big, "one member larger than any buffer"},
      {Gzip("hello ") + Gzip("world"), "hello world", "two members read as one stream"},
      {Gzip(big.substr(0, 300000)) + Gzip("") + Gzip(big.substr(300000)), big, "an empty member between two"},
  };
  for (const Case& c : cases) {
    // GzipReader asks for at most 128 KiB at a time, so the largest step leaves its reads uncut.
    for (const size_t read_step : {size_t{1}, size_t{4093}, size_t{1} << 20}) {
      // A buffer of 7 splits even the 11-byte text over two calls; 1 MiB exceeds all 700000 bytes,
      // so a single Read must carry on through refills and from one member into the next.
      for (const size_t buffer_size : {size_t{7}, size_t{65536}, size_t{1} << 20}) {
        // One-byte steps cost a refill for each compressed byte, so only the short texts run with
        // them.
        if (read_step == 1 && c.want.size() > 1000) continue;
        SCOPED_TRACE(::testing::Message() << c.why << ", reads of " << read_step << ", buffer " << buffer_size);
        auto out = Inflate(c.compressed, read_step, buffer_size);
        ASSERT_TRUE(out.ok()) << out.error().Text();
        EXPECT_EQ(*out, c.want);
      }
    }
  }
}

TEST(GzipReader, RejectsDamagedStreams) {
  // A gzip member ends with four bytes of CRC-32 and four of length, which is why the offsets 8
  // and 2 from the end below hit one and the other, and why cutting 3 bytes leaves the trailer
  // incomplete.
  const std::string good = Gzip(RandomText(50000, 2));
  struct Case {
    std::string compressed;
    std::string want;
    const char* why;
  } cases[] = {
      {"", "gzip: unexpected end of stream", "no bytes at all"},
      {std::string(64, 'x'), "gzip: invalid header", "not gzip"},
      {"\x1f\x8b\x07" + good.substr(3), "gzip: invalid header", "a method other than deflate"},
      {good.substr(0, good.size() / 2), "gzip: unexpected end of stream", "cut inside the data"},
      {good.substr(0, good.size() - 3), "gzip: unexpected end of stream", "cut inside the trailer"},
      {Damaged(good, 8), "gzip: invalid checksum", "CRC-32 of the trailer wrong"},
      {Damaged(good, 2), "gzip: invalid checksum", "length of the trailer wrong"},
      {good + "garbage after the member", "gzip: invalid header", "bytes after a member that start none"},
      {good + good.substr(0, 20), "gzip: unexpected end of stream", "a second member cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto out = Inflate(c.compressed, 1 << 20, 65536);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().Text(), c.want);
  }
}

TEST(InflatePipe, DeliversTheStreamThenItsError) {
  const std::string data = RandomText(2 << 20, 3);
  const std::string compressed = Gzip(data);
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged trailer" : "whole stream");
    StringReader source(damaged ? Damaged(compressed, 8) : compressed);
    InflatePipe pipe(source);
    std::string out;
    bool failed = false;
    for (;;) {
      auto chunk = pipe.Next();
      if (!chunk.ok()) {
        failed = true;
        EXPECT_EQ(chunk.error().Text(), "gzip: invalid checksum");
        break;
      }
      // An empty chunk marks the regular end of the stream; a damaged one has to end in the error
      // above instead.
      if (chunk->empty()) break;
      out.append(reinterpret_cast<const char*>(chunk->data()), chunk->size());
    }
    EXPECT_EQ(failed, damaged);
    // What reaches the consumer is the stream's start, all of it when whole.
    EXPECT_TRUE(data.starts_with(out));
    if (!damaged) {
      EXPECT_EQ(out.size(), data.size());
    }
  }
}

// Writers write straight from a held chunk after the consumer has moved on:
// the pipe must not refill it until the hold is let go, also while the
// stream runs through every other chunk many times.
TEST(InflatePipe, KeepsAHeldChunkWhileTheStreamGoesOn) {
  const std::string data = RandomText(8 << 20, 5);
  StringReader source(Gzip(data));
  InflatePipe pipe(source);
  auto first = pipe.Next();
  ASSERT_TRUE(first.ok());
  ASSERT_FALSE(first->empty());
  const std::span<const uint8_t> held_span = *first;
  // Starts one byte into the chunk, since a hold may cover any stretch inside it, not just the
  // whole.
  std::shared_ptr<const void> held = pipe.Hold(held_span.data() + 1, held_span.size() - 1);
  ASSERT_NE(held, nullptr);
  uint8_t outside = 0;
  EXPECT_EQ(pipe.Hold(&outside, 1), nullptr) << "bytes outside the chunk cannot be held";
  EXPECT_EQ(pipe.Hold(held_span.data(), held_span.size() + 1), nullptr) << "nor a stretch running past its end";
  // The first chunk was taken before the loop, so it is counted here.
  size_t total = held_span.size();
  for (;;) {
    auto chunk = pipe.Next();
    ASSERT_TRUE(chunk.ok()) << chunk.error().Text();
    if (chunk->empty()) break;
    total += chunk->size();
  }
  EXPECT_EQ(total, data.size());
  // Compared while held is still alive; once it is let go, the pipe may refill the chunk.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(held_span.data()), held_span.size()),
            data.substr(0, held_span.size()));
}

// A destructor that blocked would show as a test that never returns, not as a failed expectation.
TEST(InflatePipe, StopsWhenTheConsumerGivesUpEarly) {
  StringReader source(Gzip(RandomText(3 << 20, 4)));
  InflatePipe pipe(source);
  auto chunk = pipe.Next();
  ASSERT_TRUE(chunk.ok());
  EXPECT_FALSE(chunk->empty());
  // Destroying the pipe here must not hang on a producer waiting for room.
}

}  // namespace
}  // namespace kelp::extract
