/*
 * Starts child programs for the tests and gathers what they print. Launches end in RunProcess:
 * RunKelp puts kelp's path before the arguments and goes through RunTarget, which for the Windows
 * build adds Wine's loader and passes the environment through TargetEnv. RunBash goes to
 * RunProcess directly, so its caller applies TargetEnv when the script starts kelp.exe. WineEnv
 * repoints one profile link that the runs of a prefix share, so runs with different homes must not
 * overlap.
 */
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "tests/support/target.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::testing {

// argv[0] must be a path, since execve does not search PATH. An exit code of 127 also stands for a
// child that could not enter its directory or start the program, and -1 for pipes that could not
// be made.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC closes the child's original pipe ends at execve; the copies that dup2 puts on 1 and
  // 2 do not carry the flag and stay open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  std::vector<std::string> env_text;
  for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
  std::vector<char*> env_ptrs;
  // Pointers are taken only once env_text is complete: a growing vector moves its strings, and a
  // short string's bytes move with it.
  for (auto& entry : env_text) env_ptrs.push_back(entry.data());
  env_ptrs.push_back(nullptr);
  std::vector<char*> argv_ptrs;
  // execve takes char* without const, so the pointers go to a copy of the arguments.
  std::vector<std::string> args = argv;
  for (auto& arg : args) argv_ptrs.push_back(arg.data());
  argv_ptrs.push_back(nullptr);
  // kelp and go look for a go.work or go.mod from the working directory
  // upward: an empty directory of the run's own keeps one above the checkout
  // from changing what they do.
  const TempDir work_dir;
  const char* work_path = work_dir.path().c_str();

  // Everything that allocates is done before the fork; the child makes only system calls, and
  // leaves by _exit so that it does not flush the parent's buffered output a second time.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(work_path) != 0) ::_exit(127);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::execve(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ProcessResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  // Both pipes are drained together: reading one to its end first could leave the child blocked on
  // the other once that is full. The loop lasts until no process holds a write end, which includes
  // background children that inherited one.
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips an entry with a negative descriptor and clears its revents, so the finished
        // pipe is not looked at again.
        fds[i].fd = -1;
        --open_count;
      } else {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Starts from an empty map, so a variable reaches the child only if it is named here. The optional
// ones are left out when unset rather than passed as empty.
std::map<std::string, std::string> CleanEnv(const std::string& home) {
  std::map<std::string, std::string> env;
  env["HOME"] = home;
  const char* path = std::getenv("PATH");
  env["PATH"] = path != nullptr ? path : "/usr/bin:/bin";
  env["LANG"] = "C.UTF-8";
  // Sanitizer settings pass through so that the sanitized binary reports;
  // QEMU_LD_PREFIX so that an arm64 build runs under qemu-user.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR", "QEMU_LD_PREFIX"})
    if (const char* value = std::getenv(name)) env[name] = value;
  return env;
}

const std::string& BuildDir() {
  // Computed on the first call and kept for the life of the process.
  static const std::string dir = [] {
    std::filesystem::path at = std::filesystem::canonical("/proc/self/exe").parent_path();
    // The parent of / is / itself, so the last condition ends the climb there when no directory on
    // the way holds the file.
    while (!std::filesystem::exists(at / "CMakeCache.txt") && at.has_parent_path() && at != at.parent_path())
      at = at.parent_path();
    return at.string();
  }();
  return dir;
}

std::string KelpBinary() {
  if (!kTargetWindows) return BuildDir() + "/kelp";
  // Absolute, so that a script may change directory before it runs kelp.exe.
  const char* exe = std::getenv("KELP_EXE");
  // An unset or empty KELP_EXE gives an empty path.
  return exe != nullptr && *exe != '\0' ? std::filesystem::absolute(exe).string() : "";
}

namespace {

// An empty variable counts as unset, unlike in CleanEnv, which passes an empty value on.
std::string Variable(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : otherwise;
}

}  // namespace

// Wine gives every program of one wineserver the profile of the user that
// started it, C:\users\<USER>: the suite's one user, whose profile is a
// link to the home of the run at hand. Runs of one prefix so go one after
// another, which is how the suite's program runs them.
constexpr const char* kWineUser = "kelp-e2e";

// The argument does not matter: the name stays the same for every home, and WineEnv changes where
// it leads.
std::string WineHome(const std::string&) { return std::string("C:/users/") + kWineUser; }

std::string WineProfileDir() { return Variable("WINEPREFIX", "") + "/drive_c/users/" + kWineUser; }

// Besides returning the variables it changes the disk: the profile link is pointed at HOME, which
// is created if need be. Without a HOME or a WINEPREFIX the link is left alone.
std::map<std::string, std::string> WineEnv(std::map<std::string, std::string> env) {
  const std::string prefix = Variable("WINEPREFIX", "");
  const auto home = env.find("HOME");
  if (home != env.end() && !prefix.empty()) {
    const std::filesystem::path profile = WineProfileDir();
    std::error_code ec;
    std::filesystem::create_directories(home->second, ec);
    if (!std::filesystem::is_symlink(profile, ec) || std::filesystem::read_symlink(profile, ec) != home->second) {
      // The new link is made under a side name and renamed over the old one, so the profile does
      // not go missing between two runs. Leftovers under the side name go first, as they would
      // keep the link from being made.
      std::filesystem::remove_all(profile.string() + ".new", ec);
      std::filesystem::create_directory_symlink(home->second, profile.string() + ".new", ec);
      // A rename cannot put a link in place of a real directory, so such a profile is removed
      // first. symlink_status keeps a link to a directory from being taken for one.
      if (std::filesystem::is_directory(std::filesystem::symlink_status(profile, ec)))
        std::filesystem::remove_all(profile, ec);
      std::filesystem::rename(profile.string() + ".new", profile, ec);
    }
  }
  env["USER"] = env["LOGNAME"] = kWineUser;
  env["WINEPREFIX"] = prefix;
  env["WINEDEBUG"] = Variable("WINEDEBUG", "-all");
  // An empty load order disables both libraries, which keeps Wine from asking to install Mono and
  // Gecko.
  env["WINEDLLOVERRIDES"] = "mscoree,mshtml=";
  return env;
}

std::string WineLoader() { return Variable("KELP_WINE", "/usr/lib/wine/wine64"); }

// "/tmp/a" becomes "Z:\tmp\a"; a relative path is first resolved against the test's own working
// directory, not the child's.
std::string WindowsPath(const std::string& of) {
  std::string path = std::filesystem::absolute(of).string();
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

ProcessResult RunTarget(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  std::vector<std::string> run = argv;
  if (kTargetWindows) run.insert(run.begin(), WineLoader());
  return RunProcess(run, TargetEnv(env));
}

ProcessResult RunKelp(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv = {KelpBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTarget(argv, env);
}

std::string KelpCommandLine() {
  const std::string kelp = "'" + KelpBinary() + "'";
  return kTargetWindows ? "'" + WineLoader() + "' " + kelp : kelp;
}

std::string KelpDirForPath(const std::string& dir) {
  const std::string binary = KelpBinary();
  if (!kTargetWindows) return binary.substr(0, binary.rfind('/'));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string script = dir + "/kelp";
  if (FILE* out = std::fopen(script.c_str(), "w")) {
    // exec replaces the shell, so kelp's exit status is the script's own, and "$@" hands arguments
    // with spaces on unsplit.
    std::fprintf(out, "#!/bin/sh\nexec %s \"$@\"\n", KelpCommandLine().c_str());
    std::fclose(out);
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all, ec);
  return dir;
}

std::map<std::string, std::string> TargetEnv(const std::map<std::string, std::string>& env) {
  return kTargetWindows ? WineEnv(env) : env;
}

ProcessResult RunBash(const std::string& script, const std::map<std::string, std::string>& env) {
  return RunProcess({"/bin/bash", "-c", script}, env);
}

}  // namespace kelp::testing
