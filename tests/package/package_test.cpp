// The Debian package and the release archive, built from this build tree by
// the scripts that `make deb` and `make dist` run, for the build's target
// (amd64 here, arm64 in the arm64 build under qemu): what they hold, and that
// what they hold works on its own against a mirror on loopback.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/helper/path.hpp"
#include "tests/support/mirror.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::testing {
namespace {

// The one release the mirror offers. The archive name, the index record and the installed path
// come from it, but the packed script, the text expected from it and the version passed to install
// spell it out, so they change together.
constexpr const char* kRelease = "go1.22.3";

// A set, because the order in which an archive lists its members is no part of what the tests
// check; blank lines are dropped and a repeated line counts once.
std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.insert(line);
  return lines;
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override { PublishRelease(); }

  // With pipefail a failure in any stage of a pipe becomes the script's exit code, and -e ends the
  // script at the first failing command. A command that is expected to fail needs "|| true".
  ProcessResult Bash(const std::string& script) const { return RunBash("set -euo pipefail; " + script, Env()); }

  std::map<std::string, std::string> Env() const {
    // Home lies in scratch, so what install stores ends up under scratch/home/.kelp/store, where
    // ExpectSearchAndInstall reads it.
    auto env = CleanEnv(scratch_ / "home");
    // The index and the archives have separate addresses, which must match the dl/ and go/ paths
    // that PublishRelease adds files under.
    env["KELP_VERSION"] = mirror_.url("/dl/index.json");
    env["KELP_MIRROR"] = mirror_.url("/go/");
    return env;
  }

  // Runs one of the packaging scripts on this build tree into scratch/out,
  // with `more` arguments and the target the build passes them, and returns
  // the path it prints last.
  std::string Package(const std::string& script, const std::string& more = "") const {
    const ProcessResult made =
        Bash(std::string(KELP_PACKAGING_ENV) + " " + KELP_SOURCE_DIR + "/packaging/" + script + " " + BuildDir() + " " +
             KELP_PROJECT_VERSION + " " + (scratch_ / "out") + " " + more);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    const std::string out = made.out.substr(0, made.out.find_last_not_of('\n') + 1);
    return out.substr(out.rfind('\n') + 1);
  }

  // The program alone, as a user gets it: it searches and installs.
  void ExpectSearchAndInstall(const std::string& kelp) const {
    const ProcessResult found = RunProcess({kelp, "search"}, Env());
    EXPECT_EQ(found.exit_code, 0) << found.err;
    // rfind from position 0 can match only there, so this asks that the output begin with the
    // release name.
    EXPECT_EQ(found.out.rfind(kRelease, 0), 0u) << found.out;
    const ProcessResult installed = RunProcess({kelp, "install", "1.22.3"}, Env());
    EXPECT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    // Install was given the version without its "go", yet the store directory bears the full name.
    // The contents are those of the script PublishRelease packed, so a match shows that the
    // mirror's archive was the one unpacked.
    EXPECT_EQ(ReadFile(scratch_ / ("home/.kelp/store/" + std::string(kRelease) + "/go/bin/go")),
              "#!/bin/sh\necho go1.22.3\n");
  }

  TempDir scratch_;
  Mirror mirror_;

 private:
  void PublishRelease() {
    const std::string name = ArchiveName(kRelease);
    const ProcessResult made =
        Bash("mkdir -p '" + (scratch_ / "tree/go/bin") + "'; printf '#!/bin/sh\\necho go1.22.3\\n' > '" +
             (scratch_ / "tree/go/bin/go") + "'; echo go1.22.3 > '" + (scratch_ / "tree/go/VERSION") + "'; tar -czf '" +
             (scratch_ / name) + "' -C '" + (scratch_ / "tree") + "' go; sha256sum '" + (scratch_ / name) +
             "' | cut -d' ' -f1 | tr -d '\\n'");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string archive = ReadFile(scratch_ / name);
    mirror_.AddFile("go/" + name, archive);
    version::Version file = IndexFile(kRelease, kOs, kArch, "archive", archive.size(), made.out);
    mirror_.AddFile("dl/index.json", IndexJson({{kRelease, true, {file}}}));
  }
};

TEST_F(PackageTest, TheDebianPackageHoldsTheProgramItsPagesAndItsLibraries) {
  const std::string deb = Package("make-deb");
  EXPECT_EQ(helper::BaseName(deb), std::string("kelp_") + KELP_PROJECT_VERSION + "_" + kArch + ".deb");
  EXPECT_EQ(Bash("dpkg-deb -f '" + deb + "' Architecture").out, kArch + "\n");
  const std::string unpacked = scratch_ / "unpacked";
  EXPECT_NE(Bash("dpkg-deb -x '" + deb + "' '" + unpacked + "' && file -b '" + unpacked + "/usr/bin/kelp'")
                .out.find(kArch == "arm64" ? "ARM aarch64" : "x86-64"),
            std::string::npos);
  const ProcessResult files = Bash("dpkg-deb -c '" + deb + "' | awk '$1 !~ /^d/ {print $6}'");
  EXPECT_EQ(Lines(files.out),
            (std::set<std::string>{
                "./usr/bin/kelp", "./usr/share/man/man1/kelp.1.gz", "./usr/share/bash-completion/completions/kelp",
                "./usr/share/zsh/vendor-completions/_kelp", "./usr/share/fish/vendor_completions.d/kelp.fish",
                "./usr/share/doc/kelp/copyright", "./usr/share/doc/kelp/changelog.gz"}));
  EXPECT_EQ(Bash("dpkg-deb -f '" + deb + "' Version").out, std::string(KELP_PROJECT_VERSION) + "\n");
  // The libraries of the module inside the program count as the program's.
  const std::string depends = Bash("dpkg-deb -f '" + deb + "' Depends").out;
  for (const char* package : {"libc6 ", "libcurl4 ", "libssl3 ", "libisal2 "})
    EXPECT_NE(depends.find(package), std::string::npos) << package << " missing from " << depends;
  const ProcessResult lint = Bash("lintian --fail-on error '" + deb + "' 2>/dev/null");
  EXPECT_EQ(lint.exit_code, 0) << lint.out;
}

// dpkg installs into a root of its own, with a database of its own; the
// libraries come from the machine (for arm64, qemu's sysroot), so their
// packages are not asked for, nor the machine's architecture.
TEST_F(PackageTest, TheDebianPackageInstallsWorksAndLeavesNothingWhenRemoved) {
  const std::string deb = Package("make-deb");
  const std::string root = scratch_ / "root";
  const std::string dpkg = "dpkg --root='" + root + "' --force-not-root --force-architecture --log=/dev/null ";
  const std::string listing = "cd '" + root + "' && find . -path ./var/lib/dpkg -prune -o -print | sort";
  ASSERT_EQ(Bash("mkdir -p '" + root + "/var/lib/dpkg/info' '" + root + "/var/lib/dpkg/updates'; touch '" + root +
                 "/var/lib/dpkg/status'")
                .exit_code,
            0);
  const std::string before = Bash(listing).out;
  const ProcessResult installed = Bash(dpkg + "--force-depends -i '" + deb + "' 2>&1");
  ASSERT_EQ(installed.exit_code, 0) << installed.out;

  const std::string kelp = root + "/usr/bin/kelp";
  EXPECT_EQ(RunProcess({kelp, "version"}, Env()).out,
            std::string("kelp version v") + KELP_PROJECT_VERSION + " " + kGoPlatform + "\n");
  auto env = Env();
  env["MANPATH"] = root + "/usr/share/man";
  EXPECT_EQ(RunProcess({"/usr/bin/man", "-w", "kelp"}, env).out, root + "/usr/share/man/man1/kelp.1.gz\n");
  ExpectSearchAndInstall(kelp);

  const ProcessResult removed = Bash(dpkg + "-r kelp 2>&1");
  EXPECT_EQ(removed.exit_code, 0) << removed.out;
  EXPECT_EQ(Bash(listing).out, before);
  EXPECT_NE(Bash(dpkg + "-s kelp 2>&1 || true").out.find("not installed"), std::string::npos);
}

// With a Windows build beside it (here a stand-in kelp.exe), the Windows
// zip comes too.
TEST_F(PackageTest, TheReleaseArchivesHoldOneProgramThatWorksAlone) {
  WriteFile(scratch_ / "windows/kelp.exe", "MZ stand-in");
  const std::string archive = Package("make-dist", scratch_ / "windows");
  const std::string name = std::string("kelp-") + KELP_PROJECT_VERSION + "-linux-" + kArch;
  const std::string windows = std::string("kelp-") + KELP_PROJECT_VERSION + "-windows-amd64";
  EXPECT_EQ(helper::BaseName(archive), windows + ".zip");
  EXPECT_EQ(
      Bash("cd '" + (scratch_ / "out") + "' && sha256sum -c '" + name + ".tar.gz.sha256' '" + windows + ".zip.sha256'")
          .out,
      name + ".tar.gz: OK\n" + windows + ".zip: OK\n");
  const ProcessResult files = Bash("tar -tzf '" + (scratch_ / ("out/" + name + ".tar.gz")) + "' | grep -v '/$'");
  EXPECT_EQ(Lines(files.out),
            (std::set<std::string>{name + "/kelp", name + "/kelp.1", name + "/README.md", name + "/completions/_kelp",
                                   name + "/completions/kelp.bash", name + "/completions/kelp.fish"}));
  const ProcessResult zipped = Bash("unzip -Z1 '" + (scratch_ / ("out/" + windows + ".zip")) + "' | grep -v '/$'");
  EXPECT_EQ(Lines(zipped.out), (std::set<std::string>{windows + "/kelp.exe", windows + "/README.md"}));
  ASSERT_EQ(Bash("tar -xzf '" + (scratch_ / ("out/" + name + ".tar.gz")) + "' -C '" + scratch_.path() + "'").exit_code,
            0);
  ExpectSearchAndInstall(scratch_ / (name + "/kelp"));
}

}  // namespace
}  // namespace kelp::testing
