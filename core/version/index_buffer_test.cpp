#include "core/version/index_buffer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "core/net/module.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::version {
namespace {

// The bytes the reader may read past the end are zero.
void ExpectPadded(const IndexBuffer& buffer) {
  for (size_t i = 0; i < net::kIndexPadding; ++i) ASSERT_EQ(buffer.data()[buffer.size() + i], '\0') << i;
}

TEST(IndexBuffer, KeepsWhatIsAppendedAcrossGrowth) {
  std::string want;
  IndexBuffer buffer;
  EXPECT_EQ(buffer.size(), 0u);
  ExpectPadded(buffer);
  // Chunks of an odd size, past two huge pages, with no reservation.
  for (int i = 0; want.size() < (5u << 20); ++i) {
    const std::string chunk(10007, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(buffer.Append(chunk.data(), chunk.size()).ok());
    want += chunk;
  }
  ASSERT_EQ(buffer.size(), want.size());
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), want);
  ExpectPadded(buffer);
}

TEST(IndexBuffer, AReservationThatFitsExactly) {
  const std::string text(2u << 20, 'x');  // a huge page exactly: the padding needs a second
  IndexBuffer buffer;
  ASSERT_TRUE(buffer.Reserve(text.size()).ok());
  const char* before = buffer.data();
  ASSERT_TRUE(buffer.Append(text.data(), text.size()).ok());
  EXPECT_EQ(buffer.data(), before) << "the reservation held the whole text";
  ExpectPadded(buffer);
  IndexBuffer moved = std::move(buffer);
  EXPECT_EQ(moved.size(), text.size());
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(std::string(moved.data(), moved.size()), text);
}

// A mapped file ends anywhere in a page: on its boundary the padding lies in
// the zero pages behind the file, just short of it the padding crosses into
// them. Appending afterwards moves the bytes out of the read-only mapping.
TEST(IndexBuffer, MapsAFileWithItsPadding) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  for (const size_t size : {size_t{0}, size_t{1}, page - 1, page - net::kIndexPadding / 2, page, 3 * page + 5}) {
    SCOPED_TRACE(size);
    testing::TempDir dir;
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
    testing::WriteFile(dir / "index.json", text);
    auto file = platform::Open(dir / "index.json", platform::kReadOnly);
    ASSERT_TRUE(file.ok());
    auto mapped = IndexBuffer::MapFile(*file, size);
    file->Close();
    ASSERT_TRUE(mapped.ok()) << mapped.error().Text();
    EXPECT_EQ(std::string(mapped->data(), mapped->size()), text);
    ExpectPadded(*mapped);
    ASSERT_TRUE(mapped->Append("!", 1).ok());
    EXPECT_EQ(std::string(mapped->data(), mapped->size()), text + "!");
    ExpectPadded(*mapped);
  }
}

}  // namespace
}  // namespace kelp::version
