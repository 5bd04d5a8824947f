#include <cstdio>
#include <string>
#include <vector>

#include "cmd/kelp/choose_version.hpp"
#include "cmd/kelp/commands.hpp"
#include "core/helper/ascii.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/release_name.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/tree_check.hpp"
#include "core/platform.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/links.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/process.hpp"

namespace kelp::cmd {

using errorx::Status;

namespace {

constexpr char kListSeparator = platform::PathListSeparator(platform::kIsWindows);

// PATH with the chosen tree's tools in front, written as the system writes
// paths: the program reads it, and may show it.
std::string ExecPath(const std::string& goroot) {
  const char* path = platform::GetEnv("PATH");
  std::string tools = platform::ShownPath(helper::JoinPath(goroot, "bin"));
  if (path != nullptr && *path != '\0') tools += kListSeparator + std::string(path);
  return tools;
}

// The environment with GOROOT and PATH of the chosen tree; everything else
// as kelp got it.
std::vector<std::string> ExecEnvironment(const std::string& goroot, const std::string& path) {
  std::vector<std::string> env = {"GOROOT=" + platform::ShownPath(goroot), "PATH=" + path};
  for (const std::string& text : platform::Environment()) {
    if (!platform::SetsVariable(platform::kIsWindows, text, "GOROOT") &&
        !platform::SetsVariable(platform::kIsWindows, text, "PATH"))
      env.push_back(text);
  }
  return env;
}

// The program a command name runs: a name with a slash as it is, else the
// first match on the new PATH, as a shell would find it there (an empty
// entry is the current directory; on Windows PATHEXT completes the name).
std::string FindProgram(const std::string& name, const std::string& path_list) {
  if (name.find_first_of(platform::kIsWindows ? "/\\" : "/") != std::string::npos) return name;
  const std::vector<std::string> names =
      platform::ProgramNames(platform::kIsWindows, name, platform::GetEnv("PATHEXT"));
  size_t start = 0;
  while (start <= path_list.size()) {
    size_t end = path_list.find(kListSeparator, start);
    if (end == std::string::npos) end = path_list.size();
    const std::string dir = path_list.substr(start, end - start);
    for (const std::string& file : names) {
      const std::string candidate = (dir.empty() ? "." : dir) + "/" + file;
      if (platform::IsExecutable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

Status RunExec(const std::string& version, bool mod, const Args& command) {
  // `kelp exec go version` took "go" for the version.
  if (!mod && !version.empty() && !helper::CheckVersion(version).valid)
    return errorx::Warnf("invalid version: %s; the version comes first: kelp exec <version> [--] <command> [args...]",
                         version.c_str());
  KELP_TRY_ASSIGN(found, ChooseInstalled(version, mod));
  if (command.empty()) return errorx::Warnf("no command specified");
  KELP_TRY(layout::CheckRecordedTree(*found));
  const std::string goroot = helper::JoinPath(found->Path, "go");
  const std::string path = ExecPath(goroot);
  std::vector<std::string> env = ExecEnvironment(goroot, path);
  const std::string program = FindProgram(command.front(), path);
  if (program.empty())
    return errorx::Plainf("exec %s: executable file not found in PATH", command.front().c_str())
        .SetCode(errorx::Code::kNoProgram);
  std::fflush(nullptr);
  return platform::Exec(program, command, env);
}

namespace {

// What the parser makes of --mod=VALUE: false for the words it reads as
// false, true for the rest (a word it takes for neither fails the parse).
bool ModValue(const std::string& value) {
  const std::string lower = helper::AsciiLower(value);
  for (const char* no : {"false", "f", "no", "n", "off", "disable", "0", "-"})
    if (lower == no) return false;
  return true;
}

}  // namespace

// The version is the first word that is not a flag, unless --mod names it;
// the next word starts the command, and so does the word after "--".
size_t ExecCommandStart(const Args& words) {
  bool mod = false;
  bool version_seen = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") return i + 1;
    if (word.size() > 1 && word[0] == '-') {
      if (word == "--mod") mod = true;
      if (word.rfind("--mod=", 0) == 0) mod = ModValue(word.substr(6));
      continue;
    }
    if (version_seen || mod) return i;
    version_seen = true;
  }
  return words.size();
}

Status ExecCommand(const ExecOptions& options, const Args& args) {
  return RunExec(FirstArg(args), options.mod, options.command);
}

}  // namespace kelp::cmd
