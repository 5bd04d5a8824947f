#include "core/check/shell_checks.hpp"

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/platform.hpp"
#include "core/platform/links.hpp"
#include "core/platform/paths.hpp"
#include "core/root/owned_names.hpp"

namespace kelp::check {

namespace {

constexpr char kListSeparator = platform::PathListSeparator(platform::kIsWindows);

// A directory named go, or a file without execute permission, does not count.
bool IsExecutableFile(const std::string& path) {
  auto info = platform::Stat(path);
  return info.ok() && info->type == platform::FileType::kFile && platform::IsExecutable(path);
}

struct FoundGo {
  std::string dir;      // the PATH entry
  std::string program;  // the file in it that runs
};

// The go a shell would run, from the first directory of PATH that holds
// one: on Windows go.exe or go.cmd, as PATHEXT lets the lookup try them.
FoundGo FirstGo(const ShellView& shell) {
  const std::vector<std::string> names =
      platform::ProgramNames(platform::kIsWindows, "go", shell.pathext.empty() ? nullptr : shell.pathext.c_str());
  const std::string& path_list = shell.path;
  size_t start = 0;
  while (start <= path_list.size()) {
    size_t end = path_list.find(kListSeparator, start);
    if (end == std::string::npos) end = path_list.size();
    const std::string dir = path_list.substr(start, end - start);
    if (!dir.empty())
      for (const std::string& name : names)
        if (IsExecutableFile(helper::JoinPath(dir, name))) return {dir, helper::JoinPath(dir, name)};
    start = end + 1;
  }
  return {};
}

// PATH and GOROOT hold paths as the shell wrote them: on Windows with either
// slash and in any case, which all name the same directory there.
std::string DirKey(const std::string& path) {
  std::string key = helper::CleanPath(helper::InternalPath(path));
  if (platform::kIsWindows)
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

bool SameDir(const std::string& a, const std::string& b) { return DirKey(a) == DirKey(b); }

void CheckGo(const ShellView& shell, const std::string& root, const std::string& tree, std::vector<Problem>& found) {
  const std::string direct = helper::JoinPath(tree, "go");
  const std::string linked = helper::JoinPath(helper::JoinPath(root, root::kCurrentLinkName), "go");
  const FoundGo first = FirstGo(shell);
  if (!first.dir.empty() && !SameDir(first.dir, helper::JoinPath(direct, "bin")) &&
      !SameDir(first.dir, helper::JoinPath(linked, "bin")))
    found.push_back({"PATH",
                     platform::ShownPath(first.program) +
                         " comes before kelp's go: evaluate kelp profile after whatever puts " +
                         platform::ShownPath(first.dir) + " on PATH",
                     false, ""});
  if (!shell.goroot.empty() && !SameDir(shell.goroot, direct) && !SameDir(shell.goroot, linked))
    found.push_back({"GOROOT",
                     "is " + shell.goroot + ", not " + platform::ShownPath(direct) +
                         ", which kelp sets for the version in use: evaluate kelp profile again",
                     false, ""});
}

// The rc file of the shell SHELL names, and the line kelp's README gives
// for it: with --link, which also puts the launchers on PATH. No file for a
// shell kelp writes no such line for, nor for one without a home.
struct RcFile {
  std::string path;
  std::string line;
};

RcFile RcFileOf(const ShellView& shell) {
  const std::string name = shell.shell.substr(shell.shell.rfind('/') + 1);
  if (name == "bash") return {helper::JoinPath(shell.home, ".bashrc"), "eval \"$(kelp profile --link --shell bash)\""};
  if (name == "zsh")
    return {helper::JoinPath(shell.zdotdir.empty() ? shell.home : shell.zdotdir, ".zshrc"),
            "eval \"$(kelp profile --link --shell zsh)\""};
  if (name == "fish") {
    const std::string config =
        shell.xdg_config_home.empty() ? helper::JoinPath(shell.home, ".config") : shell.xdg_config_home;
    return {helper::JoinPath(helper::JoinPath(config, "fish"), "config.fish"),
            "kelp profile --link --shell fish | source"};
  }
  // Any other shell gets the line that shell reads: on Windows PowerShell's.
  return {"", LinkedProfileLine(shell)};
}

bool OnPath(const std::string& path_list, const std::string& dir) {
  size_t start = 0;
  while (start <= path_list.size()) {
    size_t end = path_list.find(kListSeparator, start);
    if (end == std::string::npos) end = path_list.size();
    const std::string entry = path_list.substr(start, end - start);
    if (!entry.empty() && SameDir(entry, dir)) return true;
    start = end + 1;
  }
  return false;
}

// The go command looks on PATH for a release a module asks for (go1.22.3)
// before it downloads one, so the launchers must be reachable there.
void CheckLaunchersOnPath(const ShellView& shell, const std::string& root, std::vector<Problem>& found) {
  const std::string bin = helper::JoinPath(root, root::kBinDirName);
  auto info = platform::Stat(bin);
  if (!info.ok() || info->type != platform::FileType::kDirectory || OnPath(shell.path, bin)) return;
  found.push_back({"PATH",
                   "lacks " + platform::ShownPath(bin) +
                       ", so the go command cannot find the releases kelp installed when a module asks for one: add " +
                       RcFileOf(shell).line,
                   false, ""});
}

// Any line, not a comment, that runs kelp's profile: eval, source or a
// pipe, any dialect, with or without --link, kelp by name or by path.
bool EvaluatesProfile(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t first = line.find_first_not_of(" \t");
    const size_t kelp = line.find("kelp");
    if (first != std::string::npos && line[first] != '#' && kelp != std::string::npos &&
        line.find(" profile", kelp) != std::string::npos)
      return true;
    start = end + 1;
  }
  return false;
}

void CheckRcFile(const ShellView& shell, std::vector<Problem>& found) {
  const RcFile rc = RcFileOf(shell);
  if (rc.path.empty() || shell.home.empty()) return;
  auto text = helper::ReadIfExists(rc.path, 0);
  if (text.ok() && *text && EvaluatesProfile(**text)) return;
  found.push_back({platform::ShownPath(rc.path),
                   "no line evaluates kelp profile, so new shells do not use kelp's go: add " + rc.line, false, ""});
}

}  // namespace

bool RunsKelpsGo(const ShellView& shell, const std::string& root) {
  const std::string clean_root = helper::CleanPath(helper::InternalPath(root));
  const auto under_root = [&](const std::string& path) {
    return !path.empty() && helper::IsWithin(clean_root, helper::CleanPath(helper::InternalPath(path)));
  };
  return under_root(shell.goroot) || under_root(FirstGo(shell).dir);
}

std::string LinkedProfileLine(const ShellView& shell) {
  const std::string name = shell.shell.substr(shell.shell.rfind('/') + 1);
  if (name == "fish") return "kelp profile --link | source";
  if (platform::kIsWindows && name.empty())
    return "kelp profile --link --shell powershell | Out-String | Invoke-Expression";
  return "eval \"$(kelp profile --link)\"";
}

void CheckShell(const ShellView& shell, const std::string& root, const std::string& tree, std::vector<Problem>& found) {
  if (!tree.empty()) CheckGo(shell, root, tree, found);
  CheckLaunchersOnPath(shell, root, found);
  CheckRcFile(shell, found);
}

}  // namespace kelp::check
