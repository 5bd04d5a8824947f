/*
 * Packs the installed Debian Go tree with a script, keeps the archive under the build directory,
 * and publishes its bytes and their digest in a world under each name a test asks for.
 */
#include "tests/e2e/go_release.hpp"

#include <gtest/gtest.h>

#include "tests/support/platform_names.hpp"

namespace kelp::testing {
namespace {

constexpr const char* kGoTree = "/usr/lib/go-1.19";

}  // namespace

bool HaveDebianGo() { return Exists(std::string(kGoTree) + "/bin/go"); }

GoRelease DebianGoRelease() {
  std::string version = ReadFile(std::string(kGoTree) + "/VERSION");
  // Keeps the first word of the first line; without a blank or newline, npos keeps the whole text.
  version = version.substr(0, version.find_first_of("\n "));
  EXPECT_EQ(version.rfind("go1.", 0), 0u) << "no Debian Go toolchain at " << kGoTree;
  // The path carries the version, so another toolchain version gets its own archive.
  const std::string path = BuildDir() + "/go-release/" + ArchiveName(version);
  if (!Exists(path)) {
    const ProcessResult made = RunProcess(
        {"/bin/bash", std::string(KELP_SOURCE_DIR) + "/tests/support/make_go_archive.sh", path}, CleanEnv("/tmp"));
    EXPECT_EQ(made.exit_code, 0) << made.err;
  }
  return {version, ReadFile(path)};
}

void PublishUnderNames(World& world, const GoRelease& release, const std::vector<std::string>& names) {
  const std::string input = world.scratch() / "digest-input";
  WriteFile(input, release.archive);
  const std::string digest =
      RunBash("sha256sum '" + input + "' | cut -c1-64 | tr -d '\\n'", CleanEnv(world.scratch().path())).out;
  for (const std::string& name : names) world.Publish({name, ArchiveName(name), release.archive, digest, "", {}});
}

}  // namespace kelp::testing
