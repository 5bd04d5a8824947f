// `kelp doctor` names each problem on a line of its own on standard output,
// exits 1 when there is any, and with --fix repairs what kelp owns and
// reports only what is left.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "core/platform/links.hpp"
#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tree.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

using Env = std::map<std::string, std::string>;

std::string Launcher(const World& world, const std::string& name) {
  if (kTargetWindows) return platform::LauncherText(true, world.Shown(world.VersionDir(name) + "/go"));
  return "#!/bin/sh\nexport GOROOT='" + world.VersionDir(name) + "/go'; exec \"$GOROOT/bin/go\" \"$@\"\n";
}

// The launcher's name in bin/: go1.22.3, for kelp.exe go1.22.3.cmd.
std::string LauncherFile(const std::string& name) { return platform::LauncherName(kTargetWindows, name); }

// A subject under the root as doctor names it: kelp.exe writes it as a
// Windows path, with back slashes.
std::string Under(const std::string& relative) {
  if (!kTargetWindows) return relative;
  std::string shown = relative;
  for (char& c : shown)
    if (c == '/') c = '\\';
  return shown;
}

// Sets the shell's PATH to dirs. Wine builds a Windows program's PATH from
// its own and WINEPATH, with Windows paths.
void SetPath(const World& world, Env& env, const std::vector<std::string>& dirs) {
  std::string list;
  for (const std::string& dir : dirs) list += (list.empty() ? "" : kTargetWindows ? ";" : ":") + world.Shown(dir);
  env[kTargetWindows ? "WINEPATH" : "PATH"] = list;
}

// go1.21.0 (in use) and go1.22.3 installed with their launchers and the
// link, and a shell whose PATH and GOROOT kelp would not change, as
// `profile --link` sets them.
struct Doctored : World {
  Doctored() {
    Record({"go1.21.0", "go1.22.3"});
    env = HomeEnv();
    SetPath(*this, env, {Root() + "/current/go/bin", Root() + "/bin"});
    EXPECT_EQ(RunKelp({"-s", "use", "go1.21.0"}, env).exit_code, 0);
    for (const std::string name : {"go1.21.0", "go1.22.3"}) {
      WriteFile(Bin(name), Launcher(*this, name));
      ::chmod(Bin(name).c_str(), 0755);
    }
  }
  std::string Bin(const std::string& name) const { return Root() + "/bin/" + LauncherFile(name); }

  std::map<std::string, std::string> env;  // the shell kelp runs in
};

TEST(Doctor, ASoundInstallationHasNothingToReport) {
  const Doctored world;
  const ProcessResult result = RunKelp({"doctor"}, world.env);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "no problems found\n");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(RunKelp({"doctor", "--json"}, world.env).out, "[]\n");
}

struct Case {
  const char* what;
  std::function<void(Doctored&)> lay_out;
  std::vector<std::string> subjects;  // of the lines, in order
  bool fixed;                         // --fix leaves nothing to report
  // Why the case cannot be laid out for kelp.exe; empty when it can.
  const char* posix_only = "";
};

// Wine makes no link, and shows a POSIX one as the directory it names.
constexpr const char* kNoWineLink = "Wine makes no link and shows a POSIX link as a plain directory";
// Git Bash hands a Windows program its HOME; Wine hands it none, so kelp.exe
// looks for no rc file there.
constexpr const char* kNoWineHome = "Wine hands kelp.exe no HOME, so it reads no rc file";

const std::string kTrash = ".go1.20.1.trash-Ab12xZ";

TEST(Doctor, EachProblemIsALineAndFixRepairsWhatKelpOwns) {
  const Case cases[] = {
      {"a record without its tree",
       [](Doctored& w) { std::filesystem::remove_all(w.VersionDir("go1.22.3")); },
       {"go1.22.3"},
       true},
      {"an incomplete tree, and its launcher lost too",
       [](Doctored& w) {
         std::filesystem::remove(w.VersionDir("go1.22.3") + "/go/VERSION");
         std::filesystem::remove(w.Bin("go1.22.3"));
       },
       {"go1.22.3", Under("bin/" + LauncherFile("go1.22.3"))},
       true},
      {"a tree without a record",
       [](Doctored& w) { WriteFile(w.VersionDir("go1.20.1") + "/go/VERSION", "go1.20.1"); },
       {Under("store/go1.20.1")},
       true},
      {"trash a removal left",
       [](Doctored& w) { WriteFile(w.StoreDir() + "/" + kTrash + "/go/VERSION", "go1.20.1"); },
       {Under("store/" + kTrash)},
       true},
      {"a recorded tree set aside by a removal that stopped",
       [](Doctored& w) { std::filesystem::rename(w.VersionDir("go1.22.3"), w.StoreDir() + "/.go1.22.3.trash-Ab12xZ"); },
       {Under("store/.go1.22.3.trash-Ab12xZ")},
       true},
      {"current pointing at nothing",
       [](Doctored& w) {
         std::filesystem::remove(w.Root() + "/current");
         std::filesystem::create_symlink("store/go1.19.0", w.Root() + "/current");
       },
       {"current"},
       true,
       kNoWineLink},
      {"current removed",
       [](Doctored& w) { std::filesystem::remove(w.Root() + "/current"); },
       {"current"},
       true,
       kNoWineLink},
      {"current at another version than use, as a kill inside use leaves it",
       [](Doctored& w) {
         std::filesystem::remove(w.Root() + "/current");
         std::filesystem::create_symlink("store/go1.22.3", w.Root() + "/current");
       },
       {"current"},
       true,
       kNoWineLink},
      {"use naming a version that is not installed", [](Doctored& w) { w.SetUse("go1.99.0"); }, {"use"}, true},
      {"a launcher whose text is not kelp's",
       [](Doctored& w) { WriteFile(w.Bin("go1.22.3"), "#!/bin/sh\nexec /usr/bin/go \"$@\"\n"); },
       {Under("bin/" + LauncherFile("go1.22.3"))},
       true},
      {"a recorded tree that is a link into another tree",
       [](Doctored& w) {
         std::filesystem::rename(w.VersionDir("go1.22.3"), w.Home() + "/elsewhere");
         std::filesystem::create_symlink(w.Home() + "/elsewhere", w.VersionDir("go1.22.3"));
       },
       {"go1.22.3"},
       true,
       kNoWineLink},
      {"a launcher without a record",
       [](Doctored& w) { WriteFile(w.Bin("go1.19.0"), Launcher(w, "go1.19.0")); },
       {Under("bin/" + LauncherFile("go1.19.0"))},
       true},
      {"another go ahead of kelp's on PATH",
       [](Doctored& w) {
         WriteGoProgram(w.Home() + "/other", "other");
         SetPath(w, w.env, {w.Home() + "/other/bin", w.Root() + "/current/go/bin", w.Root() + "/bin"});
       },
       {"PATH"},
       false},
      {"the launchers off PATH, as profile without --link leaves it",
       [](Doctored& w) { SetPath(w, w.env, {w.Root() + "/current/go/bin"}); },
       {"PATH"},
       false},
      {"a GOROOT kelp would not set", [](Doctored& w) { w.env["GOROOT"] = "/usr/lib/go"; }, {"GOROOT"}, false},
      {"an rc file without kelp's line",
       [](Doctored& w) {
         w.env["SHELL"] = "/bin/bash";
         WriteFile(w.Home() + "/.bashrc", "# eval \"$(kelp profile)\"\nalias ll='ls -l'\n");
       },
       {""},
       false,
       kNoWineHome},
      {"a root that others may write",
       [](Doctored& w) { ::chmod(w.Root().c_str(), 0777); },
       {"installation root"},
       false,
       "Windows grants no write to others by a mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (kTargetWindows && *c.posix_only != '\0') {
      std::cout << "not for kelp.exe: " << c.what << ": " << c.posix_only << "\n";
      continue;
    }
    Doctored world;
    c.lay_out(world);
    const ProcessResult found = RunKelp({"doctor"}, world.env);
    EXPECT_EQ(found.exit_code, 1) << found.out << found.err;
    std::vector<std::string> subjects;
    for (size_t start = 0; start < found.out.size();) {
      const size_t end = found.out.find('\n', start);
      const std::string line = found.out.substr(start, end - start);
      // A file's subject is its path, which lies in the test's home.
      subjects.push_back(line.rfind(world.Home(), 0) == 0 ? "" : line.substr(0, line.find(": ")));
      start = end + 1;
    }
    EXPECT_EQ(subjects, c.subjects) << found.out;
    const ProcessResult fixed = RunKelp({"doctor", "--fix"}, world.env);
    EXPECT_EQ(fixed.exit_code, c.fixed ? 0 : 1) << fixed.out << fixed.err;
    if (c.fixed) {
      // One line for each change, each naming its subject, then the count.
      const size_t n = c.subjects.size();
      EXPECT_NE(fixed.err.find("Fixed " + std::to_string(n) + (n == 1 ? " problem\n" : " problems\n")),
                std::string::npos)
          << fixed.err;
      for (const std::string& subject : c.subjects)
        EXPECT_NE(("\n" + fixed.err).find("\n" + subject + ": "), std::string::npos) << fixed.err;
      EXPECT_EQ(fixed.err.find("outside the store"), std::string::npos) << fixed.err;
      EXPECT_EQ(RunKelp({"doctor"}, world.env).out, "");
    } else {
      EXPECT_NE(fixed.out.find(found.out), std::string::npos) << "what kelp does not own stays reported";
    }
    ::chmod(world.Root().c_str(), 0755);
  }
}

// The advice is the README's line for the shell, with --link: the one that
// also puts the launchers on PATH.
TEST(Doctor, TheAdviceIsTheReadmesLinkedLine) {
  struct Advice {
    std::string shell;
    std::string line;
  } cases[] = {
      {"/bin/bash", "eval \"$(kelp profile --link --shell bash)\""},
      {"/usr/bin/zsh", "eval \"$(kelp profile --link --shell zsh)\""},
      {"/usr/bin/fish", "kelp profile --link --shell fish | source"},
      {"/bin/dash", "eval \"$(kelp profile --link)\""},
      // No SHELL: on Windows PowerShell, the shell a Windows user has.
      {"", kTargetWindows ? "kelp profile --link --shell powershell | Out-String | Invoke-Expression"
                          : "eval \"$(kelp profile --link)\""},
  };
  for (const Advice& c : cases) {
    SCOPED_TRACE(c.shell);
    Doctored world;
    if (!c.shell.empty()) world.env["SHELL"] = c.shell;
    SetPath(world, world.env, {world.Root() + "/current/go/bin"});
    const ProcessResult found = RunKelp({"doctor"}, world.env);
    EXPECT_EQ(found.exit_code, 1);
    // The PATH line, then the rc file's for a shell kelp writes one for
    // (none for kelp.exe, which Wine hands no HOME).
    size_t lines = 0;
    for (size_t at = found.out.find(": add " + c.line + "\n"); at != std::string::npos;
         at = found.out.find(": add " + c.line + "\n", at + 1))
      ++lines;
    EXPECT_EQ(lines, c.shell == "/bin/dash" || c.shell.empty() || kTargetWindows ? 1u : 2u) << found.out;
  }
}

// The line may evaluate the profile in any dialect, with or without --link,
// kelp by name or by path; a comment does not count.
TEST(Doctor, AnyLineThatEvaluatesTheProfileCounts) {
  KELP_POSIX_ONLY(kNoWineHome);
  const Doctored world;
  struct Rc {
    std::string shell;
    std::string file;
    std::string text;
    bool counts;
  } cases[] = {
      {"/bin/bash", ".bashrc", "eval \"$(kelp profile --shell bash)\"\n", true},
      {"/usr/bin/zsh", ".zshrc", "eval \"$(/usr/local/bin/kelp profile --link --shell zsh)\"\n", true},
      {"/usr/bin/fish", ".config/fish/config.fish", "kelp profile --shell fish | source\n", true},
      {"/bin/bash", ".bashrc", "  # eval \"$(kelp profile)\"\n", false},
      {"/bin/bash", ".bashrc", "", false},
  };
  for (const Rc& c : cases) {
    SCOPED_TRACE(c.shell + " " + c.text);
    Env env = world.env;
    env["SHELL"] = c.shell;
    WriteFile(world.Home() + "/" + c.file, c.text);
    const ProcessResult result = RunKelp({"doctor"}, env);
    EXPECT_EQ(result.exit_code, c.counts ? 0 : 1) << result.out;
    std::filesystem::remove(world.Home() + "/" + c.file);
  }
}

}  // namespace
}  // namespace kelp::testing
