/*
 * Runs PointCurrentLink against a root in a temporary home with two small release trees, and
 * checks both the link's text and what can be read through it. The store is passed in memory, so a
 * test decides which names count as recorded by changing that object.
 */
#include "core/layout/current_link.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/root/owned_names.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::layout {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

class CurrentLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("HOME", home_.path());
    // Without KELP_INSTALL the root is .kelp below HOME, which Root() relies on.
    env_.Unset("KELP_INSTALL");
    env_.Unset("SUDO_USER");
    for (const std::string name : {"go1.21.0", "go1.22.3"}) {
      store_.Versions[name].Version = name;
      // Each VERSION file holds its own release name, so reading it through the link tells which
      // tree the link leads to.
      WriteFile(Root() + "/store/" + name + "/go/VERSION", name);
    }
  }

  std::string Root() const { return home_ / ".kelp"; }
  std::string Link() const { return Root() + "/current"; }
  std::string Target() const {
    std::error_code ec;
    // With an error code, read_symlink gives an empty path for a missing link, the value that a
    // step expecting no link compares with.
    return std::filesystem::read_symlink(Link(), ec).string();
  }

  TempDir home_;
  ScopedEnv env_;
  version::Store store_;
};

TEST_F(CurrentLinkTest, FollowsUse) {
  // This name is in the store, so the lookup alone would accept it; the check of the release name
  // has to turn it down.
  version::Store with_hostile = store_;
  with_hostile.Versions["../../etc"].Version = "../../etc";
  struct Step {
    std::string use;
    std::string target;  // empty: no link
    std::string why;
  };
  // The order matters, as each step starts from the link the one before it left: go1.9.7 removes
  // the link, so the next go1.22.3 makes one from nothing instead of replacing one.
  const Step steps[] = {
      {"go1.21.0", "store/go1.21.0", "made relative"},  {"go1.21.0", "store/go1.21.0", "kept"},
      {"go1.22.3", "store/go1.22.3", "replaced"},       {"go1.9.7", "", "no record: no link"},
      {"go1.22.3", "store/go1.22.3", "made again"},     {"../../etc", "", "a recorded name that is no path element"},
      {"go1.22.3", "store/go1.22.3", "made once more"}, {"", "", "nothing in use"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.why);
    ASSERT_TRUE(PointCurrentLink(with_hostile, step.use).ok());
    EXPECT_EQ(Target(), step.target);
    if (!step.target.empty()) {
      EXPECT_EQ(ReadFile(Link() + "/go/VERSION"), step.use);
    }
  }
}

TEST_F(CurrentLinkTest, LeftoversGoAndForeignFilesStay) {
  WriteFile(Root() + "/store.toml", "");
  const std::string leftover = Root() + "/.current.tmp-000001";
  ASSERT_TRUE(root::IsOwnedTemporaryName(".current.tmp-000001")) << "purge takes it for kelp's";
  ASSERT_EQ(::symlink("store/go1.21.0", leftover.c_str()), 0);
  ASSERT_TRUE(PointCurrentLink(store_, "go1.22.3").ok());
  EXPECT_FALSE(std::filesystem::is_symlink(leftover));
  EXPECT_EQ(Target(), "store/go1.22.3");

  ASSERT_EQ(::unlink(Link().c_str()), 0);
  WriteFile(Link(), "mine");
  const auto refused = PointCurrentLink(store_, "go1.21.0");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().Text().find(Link()), std::string::npos) << refused.error().Text();
  // An empty `use` asks for removal, and that too must fail on a regular file, leaving its content
  // as it was.
  EXPECT_FALSE(PointCurrentLink(store_, "").ok());
  EXPECT_EQ(ReadFile(Link()), "mine");
}

}  // namespace
}  // namespace kelp::layout
