/*
 * Tests the locks on real files in a temporary directory, with threads standing in for separate
 * runs. Counter keeps a number in a file and changes it through LockedUpdate, so a lost or
 * unwanted write shows in the file's text.
 */
#include "core/helper/file_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/helper/file.hpp"
#include "core/platform/lock.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::helper {
namespace {

using testing::ReadFile;
using testing::TempDir;

struct Counter {
  std::string path;
  // A file of its own: Write renames a new file over path, and a lock taken on the old one would
  // no longer guard it.
  std::string lock;

  errorx::Result<int> Read() const {
    KELP_TRY_ASSIGN(text, ReadIfExists(path, 0));
    // A missing file counts as 0, so the first Add needs no set-up.
    return *text ? std::stoi(**text) : 0;
  }
  errorx::Status Write(int value) const { return WriteFileAtomic(path, std::to_string(value), 0644); }
  errorx::Status Add(int step) const {
    return LockedUpdate(
        lock, [&] { return Read(); },
        [&](int& value) -> errorx::Status {
          if (step < 0) return errorx::Plainf("no negative steps");
          value += step;
          return {};
        },
        [&](int value) { return Write(value); });
  }
};

// Without the lock two runs read the same count and one increment is lost.
TEST(LockedUpdate, ConcurrentChangesAreNeverLost) {
  TempDir dir;
  const Counter counter{dir / "count", dir / "count.lock"};
  std::vector<std::thread> runs;
  // Four threads of 25 steps each must add up to exactly 100.
  for (int run = 0; run < 4; ++run)
    runs.emplace_back([&] {
      for (int i = 0; i < 25; ++i) EXPECT_TRUE(counter.Add(1).ok());
    });
  for (auto& run : runs) run.join();
  EXPECT_EQ(ReadFile(counter.path), "100");
}

TEST(LockedUpdate, AFailedChangeWritesNothing) {
  TempDir dir;
  const Counter counter{dir / "count", dir / "count.lock"};
  ASSERT_TRUE(counter.Add(5).ok());
  const errorx::Status refused = counter.Add(-1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "no negative steps");
  EXPECT_EQ(ReadFile(counter.path), "5");
  ASSERT_TRUE(WriteFileAtomic(dir / "blocked", "a file", 0644).ok());
  // The lock's parent is a regular file, so making its directory fails and Add stops before it
  // reads or writes the count.
  const Counter blocked{dir / "count2", dir / "blocked/lock"};
  EXPECT_FALSE(blocked.Add(1).ok()) << "a lock that cannot be made stops the update";
  EXPECT_FALSE(testing::Exists(dir / "count2"));
}

// Readers share the lock with each other, never with the one writer.
TEST(FileLock, SharedHoldersKeepOutOnlyAnExclusiveOne) {
  TempDir dir;
  const std::string path = dir / "lock";
  {
    auto first = FileLock::AcquireShared(path);
    auto second = FileLock::AcquireShared(path);
    ASSERT_TRUE(first.ok() && second.ok());
    // A separate open of the same file has to be refused although the holders are in this very
    // process, so the test relies on locks that belong to an open file, not to a process.
    auto probe = platform::Open(path, platform::kReadWrite);
    ASSERT_TRUE(probe.ok());
    EXPECT_FALSE(platform::TryLockExclusive(*probe));
  }
  std::atomic<bool> read{false};
  std::thread reader;
  {
    // The inner block drops this lock before the join below; were it still held there, the reader
    // would wait for ever and the join with it.
    auto writer = FileLock::Acquire(path);
    ASSERT_TRUE(writer.ok());
    reader = std::thread([&] {
      EXPECT_TRUE(FileLock::AcquireShared(path).ok());
      read = true;
    });
    // Gives the reader time to reach the lock. A slow start can only make the check weaker, never
    // fail it wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(read) << "a reader got in while the writer held the lock";
  }
  reader.join();
  EXPECT_TRUE(read);
  auto probe = platform::Open(path, platform::kReadWrite);
  ASSERT_TRUE(probe.ok());
  EXPECT_TRUE(platform::TryLockExclusive(*probe));
}

}  // namespace
}  // namespace kelp::helper
