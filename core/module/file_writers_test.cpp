#include "core/module/file_writers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace kelp::extract {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Many one-byte files, each ended while its writer may be finishing it: the
// writer frees a job as soon as it sees the end, so End must not touch the
// job after marking it. (Found by fuzzing extraction under ThreadSanitizer;
// AddressSanitizer sees the freed job only when the scheduler lands in the
// gap, which many short files make likely.)
TEST(FileWritersTest, EndsManyShortFilesWhileTheyAreWritten) {
  TempDir dir;
  TargetDir target(dir.path());
  auto root = target.MakeDirs("", nullptr);
  ASSERT_TRUE(root.ok()) << root.error().Text();
  constexpr size_t kFiles = 3000;
  {
    FileWriters writers;
    for (size_t i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i % 100);
      FileWriters::Job* job = writers.Begin({i, name, dir / name, *root, name, 0644});
      const char byte = static_cast<char>('a' + i % 26);
      writers.Append(job, &byte, 1, 0);
      writers.End(job);
    }
    const auto failure = writers.Finish();
    ASSERT_FALSE(failure.has_value()) << failure->error.Text();
  }
  // Later entries of a name replace earlier ones, in archive order.
  for (size_t i = kFiles - 100; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ReadFile(dir / ("f" + std::to_string(i % 100))), std::string(1, static_cast<char>('a' + i % 26)));
  }
}

// Files are spread by their recorded size, so a later entry of a name would
// often land on another thread than the earlier one still being written.
// Data handed over with a hold is written from the caller's memory, which
// must stay valid until the writer lets go of it.
TEST(FileWritersTest, LaterEntriesReplaceEarlierOnesWhateverTheirSizes) {
  struct Case {
    bool held;
    bool whole;  // every third file handed over whole
    const char* why;
  };
  for (const Case c : {Case{false, false, "copied data"}, Case{true, false, "held data"},
                       Case{true, true, "held data, some files whole"}}) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    TargetDir target(dir.path());
    auto root = target.MakeDirs("", nullptr);
    ASSERT_TRUE(root.ok()) << root.error().Text();
    constexpr size_t kFiles = 400;
    std::vector<std::string> wanted(10);
    {
      FileWriters writers;
      for (size_t i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i % wanted.size());
        // Every few entries claim to be large, to tip the balance elsewhere.
        const uint64_t size = i % 7 == 0 ? uint64_t{64} << 20 : 1;
        auto text = std::make_shared<const std::string>(std::string(1 + i % 3000, static_cast<char>('a' + i % 26)));
        const FileWriters::FileSpec file{i, name, dir / name, *root, name, 0644, size};
        const std::shared_ptr<const void> keep = c.held ? std::shared_ptr<const void>(text, text->data()) : nullptr;
        if (c.whole && i % 3 == 1) {
          writers.WriteWhole(file, text->data(), text->size(), 0, keep);
        } else {
          FileWriters::Job* job = writers.Begin(file);
          writers.Append(job, text->data(), text->size(), 0, keep);
          writers.End(job);
        }
        wanted[i % wanted.size()] = *text;
      }
      const auto failure = writers.Finish();
      ASSERT_FALSE(failure.has_value()) << failure->error.Text();
    }
    for (size_t n = 0; n < wanted.size(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(ReadFile(dir / ("f" + std::to_string(n))), wanted[n]);
    }
  }
}

}  // namespace
}  // namespace kelp::extract
