#include "cmd/kelp/profile.hpp"

#include <cstdio>

#include "cmd/kelp/commands.hpp"
#include "core/config/config.hpp"
#include "core/helper/path.hpp"
#include "core/helper/tipf.hpp"
#include "core/helper/unix_path.hpp"
#include "core/platform.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

using errorx::Sprintf;

namespace {

// The tool directory goes in front, so that the chosen Go wins over any other
// go found on PATH.
constexpr const char* kPosixFormat = "export GOROOT=\"%s\"\nexport PATH=\"%s\":$PATH";
constexpr const char* kPowershellFormat = "$env:GOROOT = \"%s\"\n$env:PATH = \"%s;\" + $env:PATH";
// Expanded by the shell when it evaluates the lines.
constexpr const char* kToolDir = "$GOROOT/bin";

// The profile is evaluated by a shell, so a path is quoted for it: inside
// double quotes only these characters keep a meaning.
std::string QuotePosix(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

std::string QuotePowershell(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '`' || c == '"' || c == '$') out += '`';
    out += c;
  }
  return out;
}

}  // namespace

std::string GitBashProfile(const Version& version) {
  const std::string goroot = QuotePosix(JoinPath(ToUnixPath(version.Path), "go"));
  return Sprintf(kPosixFormat, goroot.c_str(), kToolDir);
}

std::string PowershellProfile(const Version& version) {
  const std::string goroot = QuotePowershell(JoinPath(version.Path, "go"));
  const std::string bin = QuotePowershell(JoinPath(version.Path, "go", "bin"));
  return Sprintf(kPowershellFormat, goroot.c_str(), bin.c_str());
}

std::string BashProfile(const Version& version) {
  if (platform::kIsWindows) Tipf("warn: bash style profile not support for windows, you should use --shell=gitbash");
  const std::string goroot = QuotePosix(JoinPath(version.Path, "go"));
  return Sprintf(kPosixFormat, goroot.c_str(), kToolDir);
}

errorx::Result<std::string> RunProfile(const std::string& shell) {
  auto store = ReadStore();
  if (!store.ok()) return store.error();
  auto config = ReadConfig();
  if (!config.ok()) return config.error();
  if (config->Use.empty()) return errorx::Warnf("no using version");
  const auto record = store->Versions.find(config->Use);
  if (record == store->Versions.end()) return errorx::Errorf("using version %s not exist", config->Use.c_str());
  if (shell == "gitbash") return GitBashProfile(record->second);
  if (shell == "powershell") return PowershellProfile(record->second);
  return BashProfile(record->second);
}

errorx::Status ProfileCommand(const Args&) {
  auto profile = RunProfile(flags.shell);
  if (!profile.ok()) return profile.error();
  std::fputs(profile->c_str(), stdout);
  std::fputc('\n', stdout);
  return {};
}

}  // namespace kelp::cmd
