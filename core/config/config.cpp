#include "core/config/config.hpp"

#include <initializer_list>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/config/setting_check.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/sudo_user.hpp"
#include "core/helper/toml_read.hpp"
#include "core/helper/toml_write.hpp"
#include "core/helper/utf8.hpp"
#include "core/platform.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/links.hpp"
#include "core/platform/paths.hpp"
#include "core/root/leftovers.hpp"
#include "core/root/owned_names.hpp"

namespace kelp::config {

using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

constexpr const char* kConfigDirName = ".kelp";
// The file may hold a proxy password, so it is readable by its owner only.
constexpr platform::Mode kConfigMode = 0600;

struct Field {
  const char* key;
  std::string Config::*member;
  std::string comment;
};

const Field* Fields() {
  static const Field fields[] = {
      {"listapi", &Config::ListAPI, std::string("where to query Go versions, default ") + kDefaultListAPI},
      {"mirror", &Config::Mirror, std::string("where to download Go release archive, default ") + kDefaultMirror},
      {"proxy", &Config::Proxy, "http proxy, default use system proxy"},
      {"install", &Config::Install,
       "where to store cache and package, windows: %USERPROFILE%/.kelp other: $HOME/.kelp"},
      {"use", &Config::Use, "using version"},
      {"goproxy", &Config::GoProxy, "Go module proxies to install from instead of the index, as GOPROXY"},
      {"gosumdb", &Config::GoSumDb, "checksum database for module proxy installs, as GOSUMDB"},
  };
  return fields;
}
constexpr int kFieldCount = 7;
constexpr int kAlwaysWritten = 5;

Result<std::string> ConfigPath() {
  KELP_TRY_ASSIGN(dir, GetConfigDir());
  return helper::JoinPath(*dir, kConfigFileName);
}

}  // namespace

namespace {

// Another local user who owns the directory, or may write in it, could swap
// in files or trees whose code runs as this user (as root, under sudo) after
// `eval`. What does not exist yet is made by us, so it is no reason to refuse.
Status RefuseShared(const char* what, const std::string& dir, std::initializer_list<const char*> below) {
  std::vector<std::string> paths = {dir};
  for (const char* name : below) paths.push_back(helper::JoinPath(dir, name));
  for (const std::string& path : paths) {
    auto info = platform::Stat(path);
    if (!info.ok()) continue;
    if (!helper::IsTrustedOwner(info->owner))
      return Plainf("refusing %s %s: %s is owned by another user (uid %u)", what, platform::ShownPath(dir).c_str(),
                    platform::ShownPath(path).c_str(), static_cast<unsigned>(info->owner));
    if (info->type == platform::FileType::kDirectory && (info->mode & 0022) != 0)
      return Plainf("refusing %s %s: %s is writable by group or others (mode %04o)", what,
                    platform::ShownPath(dir).c_str(), platform::ShownPath(path).c_str(),
                    static_cast<unsigned>(info->mode));
  }
  return {};
}

}  // namespace

namespace {

using Remembered = std::optional<std::pair<std::string, std::string>>;  // variables, answer

// What this run found, while a RunScope lives. Each answer is kept with the
// variables it was made from, so that a run that changes them asks again.
struct RunMemo {
  int scopes = 0;
  Remembered dir;                                        // variables, directory
  Remembered root;                                       // variables, root
  std::optional<std::pair<std::string, Config>> config;  // path, settings
};

std::mutex memo_held;
RunMemo memo;

std::string VariablesKey(std::initializer_list<const char*> names) {
  std::string key;
  for (const char* name : names) {
    const char* value = platform::GetEnv(name);
    key += value != nullptr ? "=" + std::string(value) : std::string("-");
    key += '\0';
  }
  return key;
}

std::string ConfigDirKey() { return VariablesKey({platform::kHomeVariable, "SUDO_USER"}); }

// The answer that `slot` keeps for `key` while a RunScope lives, else what
// `check` finds, kept when it is no error.
Result<std::string> Remember(Remembered RunMemo::*slot, const std::string& key, Result<std::string> (*check)()) {
  {
    const std::lock_guard lock(memo_held);
    const Remembered& kept = memo.*slot;
    if (memo.scopes > 0 && kept && kept->first == key) return kept->second;
  }
  auto found = check();
  if (found.ok()) {
    const std::lock_guard lock(memo_held);
    if (memo.scopes > 0) (memo.*slot).emplace(key, *found);
  }
  return found;
}

void RememberConfig(const std::string& path, Config config) {
  config.dir = helper::DirName(path);
  const std::lock_guard lock(memo_held);
  if (memo.scopes == 0) return;
  // The root may come from the `install` setting.
  if (memo.config && memo.config->second.Install != config.Install) memo.root.reset();
  memo.config.emplace(path, std::move(config));
}

Result<std::string> CheckedConfigDir() {
  const char* home = platform::GetEnv(platform::kHomeVariable);
  if (home == nullptr || *home == '\0')
    return Plainf("home directory not found: %s is not set", platform::kHomeVariable);
  if (!helper::IsAbsolutePath(home)) return Plainf("home directory %s is not an absolute path", home);
  KELP_TRY_ASSIGN(sudo_user, helper::GetSudoUser());
  const std::string base = *sudo_user ? (*sudo_user)->home : helper::InternalPath(home);
  const std::string dir = helper::JoinPath(base, kConfigDirName);
  KELP_TRY(RefuseShared("configuration directory", dir, {}));
  return dir;
}

}  // namespace

RunScope::RunScope() {
  const std::lock_guard lock(memo_held);
  ++memo.scopes;
}

RunScope::~RunScope() {
  const std::lock_guard lock(memo_held);
  if (--memo.scopes == 0) memo = RunMemo{};
}

Result<std::string> GetConfigDir() { return Remember(&RunMemo::dir, ConfigDirKey(), CheckedConfigDir); }

Result<std::string> ConfigLockPath() {
  KELP_TRY_ASSIGN(path, ConfigPath());
  return *path + ".lock";
}

namespace {

Result<Config> ReadConfigAt(const std::string& path) {
  // Opened read-only, so that reading works on a read-only home; a missing
  // file is created when the file system lets us, else read as empty.
  KELP_TRY_ASSIGN(text, helper::ReadIfExists(path, 0));
  if (!*text) KELP_TRY(helper::CreateEmptyUnlessRefused(path, kConfigMode, 0));
  auto config = ParseConfig(text->value_or(""), path);
  if (config.ok()) RememberConfig(path, *config);
  return config;
}

}  // namespace

Result<Config> ReadConfig() {
  KELP_TRY_ASSIGN(path, ConfigPath());
  {
    const std::lock_guard lock(memo_held);
    if (memo.scopes > 0 && memo.config && memo.config->first == *path) return memo.config->second;
  }
  return ReadConfigAt(*path);
}

Result<Config> ReadConfigNow() {
  KELP_TRY_ASSIGN(path, ConfigPath());
  return ReadConfigAt(*path);
}

Result<Config> ParseConfig(const std::string& text, const std::string& path) {
  // A command reads the file a dozen times (the root, each endpoint, `use`)
  // and parsing its comments is most of `use`'s own work: the same bytes at
  // the same path give the same settings, so the last ones are kept.
  struct Parsed {
    std::string text, path;
    Config config;
  };
  static std::mutex held;
  static std::optional<Parsed> last;
  {
    const std::lock_guard lock(held);
    if (last && last->text == text && last->path == path) return last->config;
  }
  KELP_TRY_ASSIGN(table, helper::ParseToml(text, path));
  Config config;
  for (int i = 0; i < kFieldCount; ++i) {
    KELP_TRY_ASSIGN(value, table->GetString(Fields()[i].key));
    if (const std::string problem = ControlProblem(*value); !problem.empty())
      return Plainf("invalid %s in %s: %s", Fields()[i].key, platform::ShownPath(path).c_str(), problem.c_str());
    config.*Fields()[i].member = std::move(*value);
  }
  config.dir = helper::DirName(path);
  const std::lock_guard lock(held);
  last = Parsed{text, path, config};
  return config;
}

std::string ConfigLayout(const Config& config) {
  std::string out;
  for (int i = 0; i < kFieldCount; ++i) {
    const Field& field = Fields()[i];
    // The module proxy settings are written only once set, so that a file
    // without them keeps its ten lines.
    if (i >= kAlwaysWritten && (config.*field.member).empty()) continue;
    out += "# " + field.comment + "\n";
    out += std::string(field.key) + " = " + helper::TomlString(config.*field.member) + "\n";
  }
  return out;
}

namespace {

// Whether path is a regular file of exactly these bytes and the mode kelp
// gives it. `use` of the version in use, or `config -w` of a value the file
// holds, then writes nothing: a rewrite costs two syncs.
bool HoldsAlready(const std::string& path, const std::string& text) {
  auto file = platform::Open(path, platform::kReadOnly | platform::kNoFollow | platform::kNoWait);
  if (!file.ok()) return false;
  auto info = platform::Stat(*file);
  if (!info.ok() || info->type != platform::FileType::kFile || info->size != text.size()) return false;
  // Windows has no permission bits: its mode only mirrors the read-only
  // attribute, so it never reads 0600 and would have every `use` rewrite.
  if (!platform::kIsWindows && info->mode != 0 && (info->mode & 0777) != kConfigMode) return false;
  auto held = file->ReadAll();
  return held.ok() && *held == text;
}

}  // namespace

Status WriteConfig(const Config& config) {
  KELP_TRY_ASSIGN(path, ConfigPath());
  const std::string text = ConfigLayout(config);
  if (!HoldsAlready(*path, text)) {
    // A killed write leaves a copy of the file, proxy password and all.
    root::SweepLeftovers(helper::DirName(*path));
    KELP_TRY(helper::WriteFileAtomic(*path, text, kConfigMode));
  }
  RememberConfig(*path, config);
  return {};
}

Result<Config> DefaultConfig() {
  auto config = ReadConfig();
  if (!config.ok()) return config;
  if (config->ListAPI.empty()) config->ListAPI = kDefaultListAPI;
  if (config->Mirror.empty()) config->Mirror = kDefaultMirror;
  if (config->Proxy.empty()) config->Proxy = kSystemProxyText;
  if (config->Install.empty()) {
    auto dir = GetConfigDir();
    if (dir.ok()) config->Install = *dir;
  }
  return config;
}

namespace {

// The file's setting, else the default.
Result<std::string> FromFile(std::string Config::*member, Result<std::string> (*fallback)()) {
  KELP_TRY_ASSIGN(config, ReadConfig());
  if (!((*config).*member).empty()) return (*config).*member;
  return fallback();
}

// An endpoint: the environment, then the file, then the default. A value
// that is no usable URL is refused before anything is requested from it,
// naming where it came from; a set but empty variable is such a value.
Result<std::string> ResolveEndpoint(const char* variable, const char* key, std::string Config::*member,
                                    const char* fallback) {
  if (const char* value = platform::GetEnv(variable)) {
    if (const std::string problem = URLProblem(value); !problem.empty())
      return Plainf("invalid %s: %s", variable, problem.c_str());
    return std::string(value);
  }
  KELP_TRY_ASSIGN(config, ReadConfig());
  const std::string& value = (*config).*member;
  if (value.empty()) return std::string(fallback);
  if (const std::string problem = URLProblem(value); !problem.empty())
    return Plainf("invalid %s in %s: %s", key,
                  helper::JoinPath(config->dir, platform::ShownPath(kConfigFileName)).c_str(), problem.c_str());
  return value;
}

constexpr const char* kListAPIVariable = "KELP_VERSION";
constexpr const char* kMirrorVariable = "KELP_MIRROR";
constexpr const char* kInstallVariable = "KELP_INSTALL";

}  // namespace

Result<std::string> GetVersionListAPI() {
  return ResolveEndpoint(kListAPIVariable, "listapi", &Config::ListAPI, kDefaultListAPI);
}
Result<std::string> GetMirror() { return ResolveEndpoint(kMirrorVariable, "mirror", &Config::Mirror, kDefaultMirror); }

Status CheckProxy(const Config& config) {
  if (config.Proxy.empty()) return {};
  if (const std::string problem = URLProblem(config.Proxy); !problem.empty())
    return Plainf("invalid proxy in %s: %s", helper::JoinPath(config.dir, platform::ShownPath(kConfigFileName)).c_str(),
                  problem.c_str());
  return {};
}

Status CheckSettings() {
  KELP_TRY(GetVersionListAPI());
  KELP_TRY(GetMirror());
  KELP_TRY(GetInstallation());
  return {};
}

// The root is checked before anything is made under it: an empty variable
// counts as unset, and a relative root, which would land wherever the
// command happens to run, is refused.
constexpr char kListSeparator = platform::PathListSeparator(platform::kIsWindows);

namespace {

Result<std::string> CheckedInstallation() {
  const char* variable = platform::GetEnv(kInstallVariable);
  if (variable != nullptr)
    if (const std::string problem = ControlProblem(variable); !problem.empty())
      return Plainf("invalid %s: %s", kInstallVariable, problem.c_str());
  auto root = variable != nullptr && *variable != '\0' ? Result<std::string>(std::string(variable))
                                                       : FromFile(&Config::Install, GetConfigDir);
  if (!root.ok()) return root;
  *root = helper::InternalPath(*root);
  // profile --link puts <root>/bin and <root>/current/go/bin on PATH: a
  // separator in the root would cut them into relative entries.
  if (root->find(kListSeparator) != std::string::npos)
    return Plainf("installation root %s contains '%c', which separates PATH entries: choose a root without it",
                  platform::ShownPath(*root).c_str(), kListSeparator);
  if (platform::kIsWindows) {
    if (const std::string problem = helper::WindowsNameProblem(*root); !problem.empty())
      return Plainf("installation root %s cannot be a Windows path: %s", platform::ShownPath(*root).c_str(),
                    problem.c_str());
  }
  if (!InstallProblem(*root).empty())
    return Plainf("installation root %s is not an absolute path%s", platform::ShownPath(*root).c_str(),
                  root->rfind('~', 0) == 0 ? ": kelp does not expand ~" : "");
  // store.toml records paths under the root, and TOML holds only UTF-8.
  if (!helper::IsUtf8(*root))
    return Plainf("installation root %s is not valid UTF-8, which store.toml cannot hold",
                  platform::ShownPath(*root).c_str());
  // sumdb holds the tree heads that every later checksum proof must extend.
  KELP_TRY(RefuseShared(
      "installation root", *root,
      {root::kStoreDirName, root::kCacheDirName, root::kBinDirName, root::kCurrentLinkName, root::kSumDbDirName}));
  // Removal renames trees within the store and never follows a link on the
  // way, so a store moved elsewhere behind a link could be filled but not
  // emptied: such a root is refused at once, for every command alike.
  // Root working for another user writes nothing through that user's links:
  // a bin or cache they point elsewhere would have root write there.
  KELP_TRY_ASSIGN(sudo_user, helper::GetSudoUser());
  if (*sudo_user)
    for (const char* name : {root::kBinDirName, root::kCacheDirName}) {
      const std::string path = helper::JoinPath(*root, name);
      if (auto info = platform::LinkStat(path); info.ok() && info->type == platform::FileType::kLink)
        return Plainf("refusing installation root %s: %s is a symbolic link, which kelp does not follow as root for %s",
                      platform::ShownPath(*root).c_str(), platform::ShownPath(path).c_str(),
                      (*sudo_user)->name.c_str());
    }
  const std::string store = helper::JoinPath(*root, root::kStoreDirName);
  if (auto info = platform::LinkStat(store); info.ok() && info->type == platform::FileType::kLink)
    return Plainf(
        "refusing installation root %s: %s is a symbolic link; to keep the store elsewhere, move the whole "
        "root there and run kelp config -w install=<that directory>",
        platform::ShownPath(*root).c_str(), platform::ShownPath(store).c_str());
  return root;
}

}  // namespace

Result<std::string> GetInstallation() {
  return Remember(&RunMemo::root, VariablesKey({kInstallVariable, platform::kHomeVariable, "SUDO_USER"}),
                  CheckedInstallation);
}

Result<bool> IsConfiguredInstallation() {
  const char* variable = platform::GetEnv(kInstallVariable);
  if (variable == nullptr || *variable == '\0') return true;
  KELP_TRY_ASSIGN(root, GetInstallation());
  KELP_TRY_ASSIGN(configured, FromFile(&Config::Install, GetConfigDir));
  return helper::CleanPath(*root) == helper::CleanPath(*configured);
}

std::vector<EnvOverride> EnvironmentOverrides() {
  std::vector<EnvOverride> overrides;
  for (const auto& [variable, key] : {std::pair{kListAPIVariable, "listapi"},
                                      {kMirrorVariable, "mirror"},
                                      {kInstallVariable, "install"},
                                      {"KELP_GOPROXY", "goproxy"},
                                      {"KELP_GOSUMDB", "gosumdb"}}) {
    if (const char* value = platform::GetEnv(variable)) overrides.push_back({variable, key, value});
  }
  return overrides;
}

std::string UnreachableHint(const std::string& url) {
  const bool index = url == kDefaultListAPI;
  if (!index && url.rfind(kDefaultMirror, 0) != 0) return "";
  return errorx::Sprintf(
      "hint: to go through a proxy, run kelp config -w proxy=http://HOST:PORT (or set HTTPS_PROXY); for another %s, "
      "kelp config -w %s=URL (or set %s)",
      index ? "index" : "mirror", index ? "listapi" : "mirror", index ? kListAPIVariable : kMirrorVariable);
}

}  // namespace kelp::config
