/*
 * Finds a Go tree on this machine, has a script pack it as a release archive and hands back the
 * archive's version, path and digest. RealGo picks the directory, for two of the trees from a go
 * env query made once per process, and returns early with a skip line when the tree is absent.
 * Otherwise it packs, or reuses the record of an earlier call, and PublishUnderNames can then
 * offer the archive in a World.
 */
#include "tests/support/go_release.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "tests/support/process.hpp"

namespace kelp::testing {
namespace {

constexpr const char* kDebianTree = "/usr/lib/go-1.19";

// What the machine's go says of itself; every field empty without a go on PATH.
struct MachineGo {
  std::string goroot;
  std::string modcache;
  std::string host;  // linux-amd64
};

// The real home matters because go's default module cache lies under HOME: with a scratch home,
// kNext would be looked for in another cache.
std::map<std::string, std::string> RealHomeEnv() {
  const char* home = std::getenv("HOME");
  return CleanEnv(home != nullptr ? home : "/tmp");
}

const MachineGo& Machine() {
  static const MachineGo machine = [] {
    // GOTOOLCHAIN=local keeps go from switching to another toolchain, so GOROOT is that of the go
    // on PATH. The values come one a line in the order asked, which the reads below rely on.
    const ProcessResult got = RunProcess(
        {"/bin/sh", "-c",
         "command -v go >/dev/null && GOTOOLCHAIN=local GOFLAGS= go env GOROOT GOMODCACHE GOHOSTOS GOHOSTARCH"},
        RealHomeEnv());
    MachineGo found;
    std::istringstream lines(got.out);
    std::string os, arch;
    // A failure at any step clears what was already read, so a caller can test a single field for
    // emptiness.
    if (got.exit_code == 0 && std::getline(lines, found.goroot) && std::getline(lines, found.modcache) &&
        std::getline(lines, os) && std::getline(lines, arch))
      found.host = os + "-" + arch;
    else
      found = {};
    return found;
  }();
  return machine;
}

// Cuts at a space as well as a newline, so a line of a digest, spaces and a file name gives the
// digest alone. Text with neither comes back whole.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find_first_of("\n ")); }

}  // namespace

GoRelease RealGo(GoTree tree, const std::string& goos, const std::string& goarch) {
  std::string dir;
  GoRelease release;
  switch (tree) {
    case GoTree::kMachine:
      dir = Machine().goroot;
      if (dir.empty()) release.skip = "no go on PATH: this machine lacks its current Go (go env GOROOT)";
      break;
    case GoTree::kNext:
      if (Machine().modcache.empty()) {
        release.skip = std::string("no go on PATH, so no ") + kNextGo + " from the module cache";
        break;
      }
      dir = Machine().modcache + "/golang.org/toolchain@v0.0.1-" + kNextGo + "." + Machine().host;
      break;
    case GoTree::kDebian: dir = kDebianTree; break;
  }
  if (release.skip.empty() && !Exists(dir + "/bin/go"))
    release.skip = "no " +
                   std::string(tree == GoTree::kDebian ? "Debian Go 1.19"
                               : tree == GoTree::kNext ? kNextGo
                                                       : "Go") +
                   " at " + dir +
                   (tree == GoTree::kNext ? " (GOTOOLCHAIN=" + std::string(kNextGo) + " go version fetches it)"
                                          : " (scripts/setup installs it)");
  if (!release.skip.empty()) return release;
  release.version = FirstLine(ReadFile(dir + "/VERSION"));

  // Tests of one process ask for the same release again and again; tests of
  // several processes at once are ordered by the script's lock.
  static std::mutex mutex;
  static std::map<std::string, GoRelease> made;
  const std::string file = release.version + "." + goos + "-" + goarch + "." + platform::ArchiveExtension(goos.c_str());
  // Held through the packing, so a second thread asking for the same file waits and then finds the
  // record instead of running the script again.
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = made.find(file); it != made.end()) return it->second;
  release.path = BuildDir() + "/go-release/" + file;
  auto env = RealHomeEnv();
  env["GO_TREE"] = dir;
  env["GOOS"] = goos;
  env["GOARCH"] = goarch;
  const ProcessResult packed =
      RunProcess({"/bin/bash", std::string(KELP_SOURCE_DIR) + "/tests/support/make_go_archive.sh", release.path}, env);
  EXPECT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_EQ(FirstLine(packed.out), release.version) << packed.err;
  release.sha256 = FirstLine(ReadFile(release.path + ".sha256"));
  made[file] = release;
  return release;
}

std::string WhyGoCannotRun(GoTree tree) {
  if (!kTargetWindows || tree == GoTree::kDebian) return {};
  return std::string("not for kelp.exe: the go.exe of ") + (tree == GoTree::kNext ? kNextGo : "the machine's Go") +
         " does not start under Wine 8 (fatal error: bcryptprimitives.dll not found)";
}

void PublishUnderNames(World& world, const GoRelease& release, const std::vector<std::string>& names) {
  const std::string bytes = release.Bytes();
  for (const std::string& name : names) world.Publish({name, ArchiveName(name), bytes, release.sha256, "", {}});
}

}  // namespace kelp::testing
