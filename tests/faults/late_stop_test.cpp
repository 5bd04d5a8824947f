// A stop request that comes once the tree is in place and recorded: the
// install is complete, and the run says so with status 0.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "tests/faults/background.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

// `install --use` takes the settings lock only after the record is
// written: a test that holds that lock holds the run right there.
TEST(LateStopTest, AStopAfterTheRecordEndsWithSuccess) {
  World world;
  world.Publish(SmallRelease(world.scratch(), "go1.22.3"));
  WriteFile(world.ConfigFile(), "");
  const int lock = ::open((world.ConfigFile() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const std::string log = world.scratch() / "run";
  Background run({"install", "1.22.3", "--use"}, world.Env(), log);
  const bool recorded = run.AwaitMoment(
      [&] { return ReadBytes(log + ".out").find("Version go1.22.3 installed\n") != std::string::npos; });
  ASSERT_TRUE(recorded) << ReadBytes(log + ".err");
  run.Signal(SIGINT);
  ::close(lock);
  // Was 130, after "Version go1.22.3 installed" and "Use go1.22.3 now".
  EXPECT_EQ(run.Wait(), 0) << ReadBytes(log + ".err");
  EXPECT_EQ(ReadBytes(log + ".err"), "");
  EXPECT_EQ(world.ReadState().use, "go1.22.3");
  EXPECT_EQ(Joined(world.Violations()), "");
}

}  // namespace
}  // namespace kelp::testing
