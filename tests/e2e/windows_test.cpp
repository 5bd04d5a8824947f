// What only kelp.exe does: the desktop check, launchers that cmd.exe runs
// through PATHEXT from any root, the --shell cmd lines, roots Windows cannot
// name, zip entries that would write outside the tree, and the UTF-16
// command line. Built into the Windows e2e program alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/mirror.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tree.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

using Env = std::map<std::string, std::string>;

constexpr const char* kVersion = "go1.19.8";

const std::string kDesktopMessage = "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";

// Only a parent named explorer.exe, in any case, is the desktop shell: it
// gets the message, the 5 s wait and status 1. wine64 itself, cmd, a console
// of its own (start /wait) and parents of other names run the command.
TEST(WindowsE2E, OnlyTheDesktopShellAsParentGetsTheMessage) {
  World world;
  const std::string parents = world.scratch() / "parents";
  std::filesystem::create_directories(parents);
  for (const char* name : {"explorer.exe", "EXPLORER.EXE", "explorer2.exe", "cmd-runner.exe"})
    std::filesystem::copy_file(KELP_RUN_AS_PARENT, parents + "/" + name);
  // cmd.exe splits its command at a comma or a space in a path: the cases
  // that go through it run a copy in the scratch directory, whatever the
  // checkout's own path holds.
  std::filesystem::copy_file(KelpBinary(), parents + "/kelp.exe");
  const std::string kelp = WindowsPath(parents + "/kelp.exe");
  struct Case {
    std::string parent;
    std::vector<std::string> argv;
    bool desktop;
  } cases[] = {
      {"wine64", {KelpBinary(), "version"}, false},
      {"cmd /c", {"cmd", "/c", kelp + " version"}, false},
      {"cmd /c start /wait", {"cmd", "/c", "start /wait " + kelp + " version"}, false},
      {"explorer2.exe", {parents + "/explorer2.exe", kelp, "version"}, false},
      {"cmd-runner.exe", {parents + "/cmd-runner.exe", kelp, "version"}, false},
      {"explorer.exe", {parents + "/explorer.exe", kelp, "version"}, true},
      {"EXPLORER.EXE", {parents + "/EXPLORER.EXE", kelp, "list"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parent);
    const auto begin = std::chrono::steady_clock::now();
    const ProcessResult run = RunTarget(c.argv, world.Env());
    if (c.desktop) {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, kDesktopMessage);
      EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5)) << "the message waits 5 s";
    } else {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      // A console of its own keeps its output to itself.
      if (c.parent != "cmd /c start /wait") {
        EXPECT_EQ(run.out, std::string("kelp version v") + KELP_PROJECT_VERSION + " windows/amd64\n");
      }
    }
  }
}

// Each root holds one character that cmd.exe reads. The launcher, found on
// PATH by its name through PATHEXT (go1.19.8 runs go1.19.8.cmd), runs that
// root's go under a cmd with delayed expansion on (which reads !) and off.
TEST(WindowsE2E, TheLauncherRunsFromRootsWithTheCharactersCmdReads) {
  World world;
  world.Publish(kVersion);
  for (const char* character : {"%", "!", "^", "&", "(", ")", "'", " "}) {
    SCOPED_TRACE(std::string("root with ") + character);
    const std::string root = world.Home() + "/root" + character + "x";
    Env env = world.Env();
    env["KELP_INSTALL"] = world.Shown(root);
    const ProcessResult installed = RunKelp({"-s", "install", kVersion}, env);
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    env["WINEPATH"] = world.Shown(root + "/bin");
    for (const char* expansion : {"/v:on", "/v:off"}) {
      SCOPED_TRACE(expansion);
      const ProcessResult ran = RunTarget({"cmd", expansion, "/c", std::string(kVersion) + " version"}, env);
      EXPECT_EQ(ran.exit_code, 0) << ran.err;
      EXPECT_EQ(ran.out, std::string(kVersion) + "\n");
    }
  }
}

// The lines set GOROOT and put its bin first on PATH; a cmd.exe that calls
// them runs the version in use.
TEST(WindowsE2E, CmdLinesRunTheVersionInUse) {
  World world;
  world.Publish(kVersion);
  const Env env = world.Env();
  const ProcessResult installed = RunKelp({"install", kVersion, "--use"}, env);
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  const ProcessResult lines = RunKelp({"profile", "--shell", "cmd"}, env);
  ASSERT_EQ(lines.exit_code, 0) << lines.err;
  const std::string goroot = world.Shown(world.VersionDir(kVersion) + "/go");
  EXPECT_EQ(lines.out, "@set \"GOROOT=" + goroot + "\"\n@set \"PATH=" + goroot + "\\bin;%PATH%\"\n");
  WriteFile(world.Home() + "/kelp-lines.cmd", lines.out);
  const ProcessResult ran =
      RunTarget({"cmd", "/c", "call " + WindowsPath(world.Home() + "/kelp-lines.cmd") + " && go version"}, env);
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_EQ(ran.out, std::string(kVersion) + "\n");
  // exec hands the command GOROOT as Windows writes paths, and ends with
  // the command's own status.
  const ProcessResult echoed = RunKelp({"exec", kVersion, "--", "cmd", "/c", "echo %GOROOT%"}, env);
  EXPECT_EQ(echoed.out.substr(0, echoed.out.find_first_of("\r\n")), goroot) << echoed.err;
  EXPECT_EQ(RunKelp({"exec", kVersion, "--", "cmd", "/c", "exit 7"}, env).exit_code, 7);
}

// kelp.exe follows the index's redirects itself and decodes its gzip.
TEST(WindowsE2E, TheIndexThroughRedirectsAndGzip) {
  World world;
  world.Publish(kVersion);
  for (const char* query : {"?redirect=3", "?gzip=1"}) {
    SCOPED_TRACE(query);
    Env env = world.Env();
    env["KELP_VERSION"] = world.mirror().url(std::string("/dl/index.json") + query);
    const ProcessResult found = RunKelp({"search"}, env);
    EXPECT_EQ(found.exit_code, 0) << found.err;
    EXPECT_EQ(found.out.rfind(kVersion, 0), 0u) << found.out;
  }
}

// A root that KELP_INSTALL names keeps its choice in the link alone: where
// no link can be made (Wine) use fails in one line and records nothing.
TEST(WindowsE2E, ARootOfItsOwnWithoutALinkRecordsNothing) {
  World world;
  world.Publish(kVersion);
  Env env = world.Env();
  const std::string root = world.Home() + "/ci-root";
  env["KELP_INSTALL"] = world.Shown(root);
  const ProcessResult installed = RunKelp({"-s", "install", kVersion}, env);
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  const ProcessResult used = RunKelp({"use", kVersion}, env);
  if (std::filesystem::is_directory(root + "/current")) {
    EXPECT_EQ(used.exit_code, 0) << used.err;
    return;
  }
  EXPECT_EQ(used.exit_code, 1);
  EXPECT_EQ(used.out, "");
  EXPECT_TRUE(IsOneLine(used.err)) << used.err;
  EXPECT_EQ(used.err.rfind("no link " + world.Shown(root + "/current") + " can be made (junction: ", 0), 0u)
      << used.err;
  const ProcessResult current = RunKelp({"current"}, env);
  EXPECT_EQ(current.exit_code, 1);
  EXPECT_EQ(current.err, "no using version\n");
}

// A root with an element Windows cannot name is refused in one line, from
// KELP_INSTALL and from the setting alike; a name that merely holds a
// device name is fine.
TEST(WindowsE2E, RootsThatWindowsCannotNameAreRefusedInOneLine) {
  World world;
  const struct {
    const char* element;
    const char* why;
  } cases[] = {
      {"CON", "is a device name"},       {"nul.txt", "is a device name"},
      {"Com1.kelp", "is a device name"}, {"a:ads", "names an alternate data stream"},
      {"kelp.", "ends in a dot"},        {"kelp ", "ends in a space"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    const std::string root = world.Shown(world.Home()) + "\\" + c.element + "\\r";
    Env env = world.Env();
    env["KELP_INSTALL"] = root;
    const ProcessResult listed = RunKelp({"list"}, env);
    EXPECT_EQ(listed.exit_code, 1);
    EXPECT_EQ(listed.out, "");
    EXPECT_TRUE(IsOneLine(listed.err)) << listed.err;
    EXPECT_NE(listed.err.find("cannot be a Windows path: "), std::string::npos) << listed.err;
    EXPECT_NE(listed.err.find(c.why), std::string::npos) << listed.err;
    const ProcessResult set = RunKelp({"config", "-w", "install=" + root}, world.Env());
    EXPECT_EQ(set.exit_code, 1) << set.out;
    EXPECT_NE(set.err.find(c.why), std::string::npos) << set.err;
  }
  const ProcessResult fine =
      RunKelp({"config", "-w", "install=" + world.Shown(world.Home()) + "\\con-tools\\kelp"}, world.Env());
  EXPECT_EQ(fine.exit_code, 0) << fine.err;
}

// A zip with one entry that must never be written where it names: each
// install fails, and nothing lands in the store or outside it.
TEST(WindowsE2E, HostileEntryNamesAreRefused) {
  World world;
  const struct {
    const char* version;
    const char* entry;
  } cases[] = {
      {"go1.19.9", "go/../../escaped.txt"},
      {"go1.19.10", "C:/escaped.txt"},
      {"go1.19.11", "go/bin/..\\..\\..\\escaped.txt"},
      {"go1.19.12", "go/CON"},
      {"go1.19.13", "go/bin/go.exe:stream"},
  };
  for (const auto& c : cases) {
    const std::string zip = world.scratch() / (std::string(c.version) + ".zip");
    const ProcessResult made = RunBash(
        "python3 -c 'import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
        "    z.writestr(\"go/VERSION\", sys.argv[2] + \"\\n\")\n"
        "    z.writestr(sys.argv[3], \"should not be here\\n\")' '" +
            zip + "' " + c.version + " '" + c.entry + "'",
        world.HomeEnv());
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const ProcessResult digest = RunBash("sha256sum '" + zip + "'", world.HomeEnv());
    world.Publish({c.version, ArchiveName(c.version), ReadBytes(zip), digest.out.substr(0, 64), "", {}});
  }
  const char* prefix = std::getenv("WINEPREFIX");
  const std::string drive_c = std::string(prefix != nullptr ? prefix : "") + "/drive_c";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const ProcessResult installed = world.Kelp({"install", c.version});
    EXPECT_EQ(installed.exit_code, 1) << installed.err;
    EXPECT_NE(installed.err.find("refusing the entry name"), std::string::npos) << installed.err;
    EXPECT_FALSE(Exists(world.VersionDir(c.version)));
    for (const std::string& place :
         {world.Root(), world.Home(), std::filesystem::path(world.Home()).parent_path().string(),
          world.StoreDir() + "/" + c.version, drive_c})
      EXPECT_FALSE(Exists(place + "/escaped.txt")) << place;
  }
  EXPECT_EQ(world.Kelp({"list"}).out, "");
}

// BCrypt has no Ed25519: with a checksum database the install says in one
// line that it cannot check it, and places nothing; with gosumdb off it
// installs, unverified.
TEST(WindowsE2E, AModuleProxyInstallsOnlyUnverified) {
  World world;
  const ProcessResult made =
      RunBash(std::string("python3 '") + KELP_SOURCE_DIR + "/tests/support/goproxy_fixture.py' --out '" +
                  world.mirror().Root() + "' --release go1.99.1 --os windows --arch amd64",
              world.HomeEnv());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const size_t start = made.out.find("\"key\": \"") + 8;
  Env env = world.HomeEnv();
  env["KELP_GOPROXY"] = world.mirror().url("");
  env["KELP_GOSUMDB"] = made.out.substr(start, made.out.find('"', start) - start);
  const ProcessResult proven = RunKelp({"install", "go1.99.1"}, env);
  EXPECT_EQ(proven.exit_code, 1);
  EXPECT_TRUE(IsOneLine(proven.err)) << proven.err;
  EXPECT_NE(proven.err.find("cannot check Ed25519 signatures"), std::string::npos) << proven.err;
  EXPECT_FALSE(Exists(world.VersionDir("go1.99.1")));
  env["KELP_GOSUMDB"] = "off";
  const ProcessResult unverified = RunKelp({"install", "go1.99.1"}, env);
  EXPECT_EQ(unverified.exit_code, 0) << unverified.err;
  EXPECT_NE(unverified.err.find("not verified"), std::string::npos) << unverified.err;
  EXPECT_EQ(ReadBytes(world.VersionDir("go1.99.1") + "/go/VERSION"), "go1.99.1\n");
  EXPECT_EQ(ReadBytes(world.VersionDir("go1.99.1") + "/go/src/go.mod"), "module std\n");
}

// The starts of the requests for the release's archive, in order.
std::vector<long long> ArchiveRequestStarts(const World& world) {
  std::vector<long long> starts;
  for (const Mirror::Served& served : world.mirror().ServedRequests())
    if (served.path == "/go/" + world.Published(kVersion).filename) starts.push_back(served.first);
  return starts;
}

// WinHTTP's transfer, cut short and stalled once: each install goes on
// from where the bytes stopped, or asks again, in the same run.
TEST(WindowsE2E, ACutOrStalledDownloadIsTakenUpInTheSameRun) {
  for (const bool stall : {false, true}) {
    SCOPED_TRACE(stall ? "stalled" : "cut");
    World world;
    const Archive& archive = world.Publish(kVersion);
    Env env = world.Env(stall ? "?stall=30&times=1" : "?cut=" + std::to_string(archive.bytes.size() / 2) + "&times=1");
    if (stall) env["KELP_STALL_SECONDS"] = "1";
    const ProcessResult installed = RunKelp({"install", kVersion}, env);
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_EQ(world.InstalledDifference(kVersion, world.Home()), "");
    const std::vector<long long> starts = ArchiveRequestStarts(world);
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts[0], 0);
    if (!stall) {
      EXPECT_GT(starts[1], 0) << "a cut transfer resumes where it stopped";
    }
  }
}

// Ctrl-C (SIGINT, which Wine hands to the console's handler) during a
// paced download: status 130, the partial archive kept, and the next run
// asks for the rest.
TEST(WindowsE2E, CtrlCKeepsThePartialDownloadForTheNextRun) {
  World world;
  const Archive& archive = world.Publish(kVersion);
  const Env env = world.Env("?rate=" + std::to_string(archive.bytes.size() / 4));
  const std::string partial = world.CachedArchive(kVersion) + ".partial";
  // Job control, so that the background run does not ignore SIGINT.
  const ProcessResult stopped =
      RunBash("set -m\n" + KelpCommandLine() + " install " + kVersion + " >/dev/null 2>'" + world.scratch() / "err" +
                  "' & run=$!\n" + "for i in $(seq 200); do [ -s '" + partial +
                  "' ] && break; sleep 0.05; done\n"
                  "kill -INT $run; wait $run; echo $?; cat '" +
                  world.scratch() / "err" + "'",
              TargetEnv(env));
  EXPECT_EQ(stopped.out.substr(0, stopped.out.find('\n')), "130") << stopped.out << stopped.err;
  EXPECT_NE(stopped.out.find("interrupted by Ctrl-C"), std::string::npos) << stopped.out;
  EXPECT_TRUE(Exists(partial));
  EXPECT_FALSE(Exists(world.VersionDir(kVersion)));
  // The same URL: a partial download goes on only from the one it began.
  const ProcessResult resumed = RunKelp({"install", kVersion}, env);
  ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
  EXPECT_EQ(world.InstalledDifference(kVersion, world.Home()), "");
  const std::vector<long long> starts = ArchiveRequestStarts(world);
  ASSERT_GE(starts.size(), 2u);
  EXPECT_GT(starts.back(), 0) << "the second run asks for the rest";
}

// wmain's UTF-16 arguments come back as the UTF-8 that was typed.
TEST(WindowsE2E, ArgumentsOutsideAsciiArriveWhole) {
  World world;
  const ProcessResult used = world.Kelp({"use", "\u00e9\u65e5\u672c"});
  EXPECT_EQ(used.exit_code, 1);
  EXPECT_EQ(used.out, "");
  EXPECT_NE(used.err.find("invalid version: \u00e9\u65e5\u672c\n"), std::string::npos) << used.err;
}

}  // namespace
}  // namespace kelp::testing
