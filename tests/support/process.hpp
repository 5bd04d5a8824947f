#pragma once

#include <map>
#include <string>
#include <vector>

namespace kelp::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs a program with exactly the given environment, no standard input, and
// collects its output. It runs in an empty directory of its own.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);

// A scrubbed environment for the kelp binary: HOME set to `home`, PATH kept,
// no KELP_* and no proxy variables.
std::map<std::string, std::string> CleanEnv(const std::string& home);

// The build tree the running test binary belongs to (the nearest directory
// above it that holds CMakeCache.txt), found at run time so that a moved
// build tree still finds itself.
const std::string& BuildDir();
// The kelp executable of that build tree; kelp.exe is KELP_EXE.
std::string KelpBinary();

// Runs the built kelp with its arguments in `env`; kelp.exe runs under Wine
// (KELP_EXE, WINEPREFIX), its home the one env's HOME names.
ProcessResult RunKelp(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
// Runs a program built for the target kelp is (a release's go, a launcher)
// as RunKelp runs kelp: a Windows one under Wine.
ProcessResult RunTarget(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
// A path of this machine as a Windows program under Wine names it: Wine's
// drive Z: is /.
std::string WindowsPath(const std::string& of);
// What a shell script types to start the built kelp, quoted: its path, for
// kelp.exe Wine's loader and its path. The script's environment must then
// be TargetEnv(env).
std::string KelpCommandLine();
// A directory to put first on a shell's PATH, whose `kelp` is the built
// one: its build directory; for kelp.exe `dir`, where a script that runs
// it under Wine is written as `kelp`, as Git Bash would find kelp.exe.
std::string KelpDirForPath(const std::string& dir);
// env as RunTarget hands it to the program.
std::map<std::string, std::string> TargetEnv(const std::map<std::string, std::string>& env);

// The home as kelp.exe names it: the profile of the suite's Wine user.
std::string WineHome(const std::string& home);
// That profile in the prefix, as Linux names it: the link to the home.
std::string WineProfileDir();
// env for a Windows program under Wine, whose profile is made env's HOME.
std::map<std::string, std::string> WineEnv(std::map<std::string, std::string> env);

// Runs a bash script in `env`.
ProcessResult RunBash(const std::string& script, const std::map<std::string, std::string>& env);

}  // namespace kelp::testing
