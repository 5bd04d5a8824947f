// The index lists a release for several systems: kelp takes this system's
// archive (a real toolchain, cross-built where this is not the machine's
// own system), resumes its transfer after a cut, and the go it installs runs
// and names this platform.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/go_release.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

TEST(PlatformArchive, ThisSystemsArchiveIsInstalledResumedAndRuns) {
  // Go 1.26 for Windows needs bcryptprimitives.dll, which Wine 8 has not;
  // Debian's Go 1.19, cross-built, runs there.
  KELP_REAL_GO_OR_SKIP(release, kTargetWindows ? GoTree::kDebian : GoTree::kMachine);
  const std::string& version = release.version;
  World world;
  // Beside it, the other system's archive under the same version: a small
  // tree whose go is no program, so taking it fails the run below.
  const std::string other = kArch == "arm64" ? "amd64" : "arm64";
  const Archive decoy = SmallRelease(world.scratch(), version);
  const std::string decoy_name = version + "." + kOs + "-" + other + "." + platform::ArchiveExtension(kOs.c_str());
  world.mirror().AddFile("go/" + decoy_name, decoy.bytes);
  world.mirror().AddFile("go/" + ArchiveName(version), release.Bytes());
  version::Version ours = IndexFile(version, kOs, kArch, "archive", release.Bytes().size(), release.sha256);
  version::Version theirs = IndexFile(version, kOs, other, "archive", decoy.bytes.size(), decoy.sha256);
  world.mirror().AddFile("dl/index.json", IndexJson({{version, true, {theirs, ours}}}));

  auto env = world.Env("?cut=4000000&times=1");
  env["GOTOOLCHAIN"] = "local";
  if (kTargetWindows) {
    // The lines of profile are for a Windows shell: the installed go.exe
    // runs under Wine by its path, and through exec.
    const ProcessResult installed = RunKelp({"-s", "install", "--use", version}, env);
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    const ProcessResult ran = RunTarget({world.GoIn(version), "version"}, env);
    EXPECT_EQ(ran.out, "go version " + version + " " + kGoPlatform + "\n") << ran.err;
    const ProcessResult exec = RunKelp({"exec", version, "go", "env", "GOARCH"}, env);
    EXPECT_EQ(exec.out, kArch + "\n") << exec.err;
  } else {
    env["PATH"] = BuildDir() + ":/usr/bin:/bin";
    const ProcessResult used = RunBash(
        "set -e\n"
        "kelp -s install --use " +
            version +
            "\n"
            "eval \"$(kelp profile --shell bash)\"\n"
            "go version\n"
            "kelp exec " +
            version + " go env GOARCH\n",
        env);
    ASSERT_EQ(used.exit_code, 0) << used.out << used.err;
    EXPECT_EQ(used.out, "go version " + version + " " + kGoPlatform + "\n" + kArch + "\n");
  }

  // One cut answer and one from where it stopped, both of this system's
  // archive; the other system's is never asked for.
  long long sent = 0;
  int answers = 0;
  for (const Mirror::Served& served : world.mirror().ServedRequests()) {
    EXPECT_NE(served.path, "/go/" + decoy_name);
    if (served.path != "/go/" + ArchiveName(version)) continue;
    EXPECT_EQ(served.first, answers == 0 ? 0 : 4000000);
    sent += served.bytes;
    ++answers;
  }
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(sent, static_cast<long long>(release.Bytes().size()));

  const ProcessResult removed = RunKelp({"-s", "uninstall", version}, env);
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(RunKelp({"list"}, env).out, "");
}

}  // namespace
}  // namespace kelp::testing
