#include "core/module/file_writers.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kelp::extract
