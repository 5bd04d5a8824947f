/*
 * Checks removal below a root, and the link check that goes with it, against real files in a
 * temporary directory. The fixture builds a small version tree under root and one file in a
 * sibling directory. The tests plant symbolic links that lead from the first to the second, so a
 * link followed by mistake shows as a missing or changed file outside.
 */
#include "core/helper/remove_tree.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_dir.hpp"

namespace kelp::helper {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class RemoveBelowTest : public ::testing::Test {
 protected:
  // root/ holds a tree; outside/ is what a link in it points at.
  void SetUp() override {
    WriteFile(outside() + "/precious", "keep");
    WriteFile(root() + "/store/go1.22.3/go/bin/go", "#!/bin/sh\n");
    WriteFile(root() + "/store/go1.22.3/go/VERSION", "go1.22.3");
  }
  std::string root() const { return dir_ / "root"; }
  std::string outside() const { return dir_ / "outside"; }
  void Link(const std::string& target, const std::string& at) { ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0); }

  TempDir dir_;
};

TEST_F(RemoveBelowTest, RemovesTheTreeButNeverWhatALinkInItNames) {
  Link(outside(), root() + "/store/go1.22.3/go/escape");
  Link(outside() + "/precious", root() + "/store/go1.22.3/file-link");
  // A read-only directory inside still goes.
  ASSERT_EQ(::chmod((root() + "/store/go1.22.3/go/bin").c_str(), 0555), 0);
  // Mode 0555 lacks the owner's write bit, so RemoveEntry sets 0555 | 0700 = 0755 on bin before it
  // removes the entry inside.
  ASSERT_TRUE(RemoveBelow(root(), "store/go1.22.3").ok());
  EXPECT_FALSE(Exists(root() + "/store/go1.22.3"));
  EXPECT_TRUE(Exists(root() + "/store"));
  EXPECT_EQ(ReadFile(outside() + "/precious"), "keep");
}

TEST_F(RemoveBelowTest, ALinkOnTheWayIsAnErrorAndNothingGoes) {
  std::filesystem::rename(root() + "/store", outside() + "/store");
  Link(outside() + "/store", root() + "/store");
  // The link now stands for a parent element, not the last one, so OpenParent stops at it before
  // anything is removed.
  const auto removed = RemoveBelow(root(), "store/go1.22.3");
  ASSERT_FALSE(removed.ok());
  EXPECT_NE(removed.error().Text().find(root() + "/store: is a symbolic link"), std::string::npos)
      << removed.error().Text();
  EXPECT_TRUE(Exists(outside() + "/store/go1.22.3/go/VERSION"));
  auto no_link = NoLinkBelow(root(), "store/go1.22.3");
  ASSERT_TRUE(no_link.ok());
  EXPECT_FALSE(*no_link);
}

TEST_F(RemoveBelowTest, ALinkAsTheLastElementIsUnlinkedNotFollowed) {
  Link(outside(), root() + "/store/go1.21.0");
  auto no_link = NoLinkBelow(root(), "store/go1.21.0");
  ASSERT_TRUE(no_link.ok());
  EXPECT_FALSE(*no_link);
  ASSERT_TRUE(RemoveBelow(root(), "store/go1.21.0").ok());
  EXPECT_FALSE(Exists(root() + "/store/go1.21.0"));
  EXPECT_EQ(ReadFile(outside() + "/precious"), "keep");
}

TEST_F(RemoveBelowTest, RefusesPathsThatAreNotPlainAndToleratesMissingOnes) {
  // Each path yields at least one element that is empty, "." or "..": "/etc" splits into "" and
  // "etc", and "store//go1.22.3" has an empty one in the middle.
  for (const char* relative : {"", "..", "store/..", "../outside", "/etc", "store//go1.22.3", "./store"}) {
    SCOPED_TRACE(relative);
    EXPECT_FALSE(RemoveBelow(root(), relative).ok());
  }
  EXPECT_EQ(ReadFile(outside() + "/precious"), "keep");
  EXPECT_TRUE(Exists(root() + "/store/go1.22.3/go/VERSION"));
  // The missing part is in turn the last element, a parent and the root itself; RemoveEntry
  // accepts the first, OpenParent the other two.
  EXPECT_TRUE(RemoveBelow(root(), "store/go1.9").ok());
  EXPECT_TRUE(RemoveBelow(root(), "nothing/here").ok());
  EXPECT_TRUE(RemoveBelow(dir_ / "no-root", "store").ok());
  auto no_link = NoLinkBelow(root(), "store/go1.9");
  ASSERT_TRUE(no_link.ok());
  EXPECT_TRUE(*no_link);
}

}  // namespace
}  // namespace kelp::helper
