/*
 * Checks how an archive's format is told from its path alone, and that Extract acts on it: an
 * unsupported ending is refused with nothing written, while a gzipped tar and a zip of the same
 * small tree both yield the same file. The archives are made at run time by bash, tar and python3,
 * so those tools must be installed.
 */
#include "core/net/module.hpp"

#include <gtest/gtest.h>

#include "core/helper/file.hpp"
#include "core/module/archive_format.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::net {
namespace {

using archive_format::Format;

// The extension starts at the last dot after the last slash or backslash, so a dot in a directory
// name does not count and a trailing dot stands alone. Case matters, and .7zip passes as a zip by
// its ending.
TEST(ArchiveFormat, FollowsThePathsEnding) {
  struct Case {
    const char* path;
    Format format;
    const char* extension;
  } cases[] = {
      {"cache/go1.22.3.linux-amd64.tar.gz", Format::kTarGzip, ".gz"},
      {"C:\\kelp\\cache\\go1.22.3.windows-amd64.zip", Format::kZip, ".zip"},
      {"cache/archive.7zip", Format::kZip, ".7zip"},
      {"cache/go1.22.3.linux-amd64.tgz", Format::kUnsupported, ".tgz"},
      {"cache/go1.22.3.linux-amd64.TAR.GZ", Format::kUnsupported, ".GZ"},
      {"cache/archive", Format::kUnsupported, ""},
      {"cache.d/archive", Format::kUnsupported, ""},
      {"C:\\cache.d\\archive", Format::kUnsupported, ""},
      {"archive.", Format::kUnsupported, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(archive_format::FormatOf(c.path), c.format);
    EXPECT_EQ(archive_format::ExtensionOf(c.path), c.extension);
  }
}

// Refused before the network module is even loaded, as the "error" kind.
TEST(Extract, RefusesAnUnsupportedFormat) {
  testing::TempDir temp;
  struct Case {
    std::string path;
    // Nothing follows the colon for the second path, whose dots belong to its directory.
    std::string message;
  } cases[] = {
      {temp / "go1.22.3.linux-amd64.tgz", "unsupported archive format: .tgz"},
      {temp / "dir.with.dots/archive", "unsupported archive format: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto file = helper::OpenFile(c.path, helper::kOpenRead, helper::kDefaultMode);
    ASSERT_TRUE(file.ok()) << file.error().Text();
    const errorx::Status status = Extract(*file, temp / "store/go1.22.3");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().Kind(), "error");
    EXPECT_EQ(status.error().Message(), c.message);
    EXPECT_FALSE(testing::Exists(temp / "store"));
  }
}

// Through the network module, with archives made by the system's own tools.
TEST(Extract, UnpacksBothFormatsThroughTheModule) {
  testing::TempDir temp;
  // Entering tree first makes the zip's entries start at go/, as -C does for the tar, so one check
  // fits both. With set -e a failed step shows in the exit code.
  const auto made = testing::RunBash("set -e; cd '" + temp.path() +
                                         "'; mkdir -p tree/go/bin; printf go >tree/go/bin/go; chmod 755 tree/go/bin/go;"
                                         "tar -C tree -czf go1.22.3.linux-amd64.tar.gz go;"
                                         "cd tree && python3 -m zipfile -c ../go1.22.3.windows-amd64.zip go",
                                     testing::CleanEnv(temp.path()));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  for (const char* name : {"go1.22.3.linux-amd64.tar.gz", "go1.22.3.windows-amd64.zip"}) {
    SCOPED_TRACE(name);
    auto file = helper::OpenFile(temp / name, helper::kOpenRead, helper::kDefaultMode);
    ASSERT_TRUE(file.ok()) << file.error().Text();
    // A directory for each archive, so files from the first cannot make the second pass.
    const std::string dir = temp / (std::string("store/") + name);
    const errorx::Status status = Extract(*file, dir);
    ASSERT_TRUE(status.ok()) << status.error().Text();
    EXPECT_EQ(testing::ReadFile(dir + "/go/bin/go"), "go");
    EXPECT_TRUE(file->is_open()) << "the caller closes the archive";
  }
}

}  // namespace
}  // namespace kelp::net
