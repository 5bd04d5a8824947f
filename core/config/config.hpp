#pragma once

#include <string>
#include <vector>

#include "pkg/errorx/result.hpp"

namespace kelp::config {

// The settings file in the configuration directory.
inline constexpr const char* kConfigFileName = "config.toml";

inline constexpr const char* kDefaultListAPI = "https://go.dev/dl/?mode=json&include=all";
inline constexpr const char* kDefaultMirror = "https://dl.google.com/go/";
inline constexpr const char* kSystemProxyText = "(system proxy)";

// The settings kept in config.toml. An empty field falls back to its default.
struct Config {
  std::string ListAPI;
  std::string Mirror;
  std::string Proxy;
  std::string Install;
  std::string Use;
  std::string GoProxy;  // module proxies in the GOPROXY syntax; unset: the index
  std::string GoSumDb;  // the checksum database in the GOSUMDB syntax
  std::string dir;      // the directory that holds config.toml; never stored
};

// `.kelp` under the home directory, or under /home/$SUDO_USER when that is set.
errorx::Result<std::string> GetConfigDir();

// Reads config.toml, creating it empty when missing. Keys match a field by
// exact name or lower-cased name; unknown keys are ignored. Invalid TOML or a
// non-string value is an error naming the file.
errorx::Result<Config> ReadConfig();

// Reads config.toml from the file whatever this run read before: the read
// of a change made under the lock, which must see every other run's write.
errorx::Result<Config> ReadConfigNow();

// While one lives (a command's run), the configuration directory, the
// installation root and config.toml are read and checked once, and later
// calls get what the first found: a command asks for them a dozen times, and
// one run then works on one root throughout. A write through WriteConfig
// takes the place of what was read. Without one, every call reads afresh.
class RunScope {
 public:
  RunScope();
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

// Decodes the text of a config.toml read from `path`.
errorx::Result<Config> ParseConfig(const std::string& text, const std::string& path);

// Replaces config.toml atomically with the commented ten-line layout.
errorx::Status WriteConfig(const Config& config);

// Reads, changes and writes config.toml under an exclusive lock, so that two
// runs never drop each other's change. Nothing is written when `change` fails.
template <typename Change>
errorx::Status UpdateConfig(Change&& change);

// The file's values with the built-in defaults shown in place of empty ones.
errorx::Result<Config> DefaultConfig();

// Effective endpoints and directories: environment, then file, then default.
// An endpoint that is no http or https URL with a host, or a root that is no
// absolute path, is an error naming the variable or the file it came from.
errorx::Result<std::string> GetVersionListAPI();
errorx::Result<std::string> GetMirror();
// Checks both endpoints and the installation root at once: for a command
// that will use them, before its first request.
errorx::Status CheckSettings();
// Refuses the proxy setting of `config` when it is set and is no http or
// https URL with a host, naming the file; the proxy variables never stand in
// for a setting that cannot work.
errorx::Status CheckProxy(const Config& config);
errorx::Result<std::string> GetInstallation();
// False when KELP_INSTALL names a root other than the configured one (the
// `install` setting, else the configuration directory), compared as cleaned
// paths: that root keeps its own version in use (core/layout/version_in_use).
errorx::Result<bool> IsConfiguredInstallation();

// A setting that a KELP_* variable decides at this moment.
struct EnvOverride {
  const char* variable;  // KELP_VERSION
  const char* key;       // listapi
  std::string value;
};
// The settings overridden by the environment now, in key order.
std::vector<EnvOverride> EnvironmentOverrides();

// When url is the default release index or lies under the default mirror, one
// line on how to reach it through a proxy or use another endpoint; else "".
std::string UnreachableHint(const std::string& url);

// The config.toml layout for a record, byte for byte.
std::string ConfigLayout(const Config& config);

// The lock file that guards read-modify-write of config.toml.
errorx::Result<std::string> ConfigLockPath();

}  // namespace kelp::config

#include "core/helper/file_lock.hpp"

namespace kelp::config {

template <typename Change>
errorx::Status UpdateConfig(Change&& change) {
  KELP_TRY_ASSIGN(lock_path, ConfigLockPath());
  return helper::LockedUpdate(
      *lock_path, [] { return ReadConfigNow(); }, change, [](const Config& config) { return WriteConfig(config); });
}

}  // namespace kelp::config
