#include "cmd/kelp/config_pairs.hpp"

#include <cstdio>

#include "core/config/config.hpp"
#include "core/config/setting_check.hpp"
#include "core/helper/redact.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/current_link.hpp"
#include "core/platform/paths.hpp"
#include "core/version/store.hpp"

namespace kelp::cmd {

using errorx::Result;
using errorx::Status;

namespace {

struct Entry {
  const char* key;
  std::string config::Config::*member;
};

// The key/value view of a Config: exactly these keys, in this order.
constexpr Entry kEntries[] = {
    {"listapi", &config::Config::ListAPI}, {"mirror", &config::Config::Mirror}, {"proxy", &config::Config::Proxy},
    {"install", &config::Config::Install}, {"use", &config::Config::Use},       {"goproxy", &config::Config::GoProxy},
    {"gosumdb", &config::Config::GoSumDb},
};

const Entry* FindEntry(const std::string& key) {
  for (const auto& entry : kEntries)
    if (key == entry.key) return &entry;
  return nullptr;
}

}  // namespace

Result<Pair> ParsePair(const std::string& argument) {
  const size_t equals = argument.find('=');
  if (equals == std::string::npos) return errorx::Errorf("invalid key=value pair: %s", argument.c_str());
  return Pair{argument.substr(0, equals), argument.substr(equals + 1)};
}

Result<std::vector<Pair>> ParsePairList(const Args& arguments) {
  std::vector<Pair> pairs;
  for (const auto& argument : arguments) {
    KELP_TRY_ASSIGN(pair, ParsePair(argument));
    pairs.push_back(std::move(*pair));
  }
  return pairs;
}

namespace {

// `use` is the configured root's record. A root of KELP_INSTALL's own never
// reads it, and the configured root's link would not follow the change.
Status RefuseUseElsewhere() {
  KELP_TRY_ASSIGN(configured, config::IsConfiguredInstallation());
  if (*configured) return {};
  KELP_TRY_ASSIGN(root, config::GetInstallation());
  return errorx::Warnf(
      "use is the configured root's setting; KELP_INSTALL names another root, %s, which keeps its own version in "
      "use: run kelp use for it",
      platform::ShownPath(*root).c_str());
}

// `use` names a version installed under the root, as kelp use requires: a
// name of nothing installed leaves shells with no go. With `install` in the
// same change the root is another one, which its own store speaks for.
Status RefuseUninstalledUse(const std::vector<Pair>& pairs) {
  for (const auto& pair : pairs) {
    if (pair.Key != "use" || pair.Value.empty()) continue;
    KELP_TRY_ASSIGN(store, version::ReadStore());
    if (store->Versions.count(pair.Value) == 0)
      return errorx::Warnf("%s not found in local, use command \"kelp install %s\" to install", pair.Value.c_str(),
                           pair.Value.c_str());
  }
  return {};
}

// Which keys a change of config.toml touches.
struct Touched {
  bool use = false;
  bool install = false;
};

Touched TouchedBy(const std::vector<std::string>& keys) {
  Touched touched;
  for (const auto& key : keys) {
    touched.use = touched.use || key == "use";
    touched.install = touched.install || key == "install";
  }
  return touched;
}

// <root>/current follows every change of `use`, whoever makes it. A root
// that the install setting makes the configured one brings its own record,
// its link, into `use`; the root left behind keeps its own in its link.
Status FollowUse(const Status& changed, Touched touched) {
  if (!changed.ok()) return changed;
  if (touched.install && !touched.use) {
    KELP_TRY_ASSIGN(configured, config::IsConfiguredInstallation());
    if (!*configured) return {};
    KELP_TRY_ASSIGN(release, layout::CurrentLinkRelease());
    KELP_TRY(config::UpdateConfig([&](config::Config& config) {
      config.Use = *release;
      return Status();
    }));
    touched.use = true;
  }
  return touched.use ? layout::SyncCurrentLink() : Status();
}

}  // namespace

Status WriteConfig(const Args& args) {
  KELP_TRY_ASSIGN(pairs, ParsePairList(args));
  std::vector<std::string> keys;
  for (const auto& pair : *pairs) keys.push_back(pair.Key);
  const Touched touched = TouchedBy(keys);
  if (touched.use) KELP_TRY(RefuseUseElsewhere());
  if (touched.use && !touched.install) KELP_TRY(RefuseUninstalledUse(*pairs));
  return FollowUse(config::UpdateConfig([&](config::Config& config) -> Status {
                     config::Config changed = config;
                     for (const auto& [key, value] : *pairs) {
                       const Entry* entry = FindEntry(key);
                       if (entry == nullptr) return errorx::Warnf("key %s not found in config", key.c_str());
                       if (value.empty())
                         return errorx::Warnf("invalid value for key: %s=%s", key.c_str(), value.c_str());
                       // A setting that cannot work is refused now, not at its first use.
                       if (const std::string problem = config::SettingProblem(key, value); !problem.empty())
                         return errorx::Warnf("invalid value for key %s: %s", key.c_str(), problem.c_str());
                       changed.*entry->member = value;
                     }
                     config = changed;
                     return {};
                   }),
                   touched);
}

Status UnsetConfig(const Args& args) {
  const Touched touched = TouchedBy(args);
  if (touched.use) KELP_TRY(RefuseUseElsewhere());
  return FollowUse(config::UpdateConfig([&](config::Config& config) -> Status {
                     std::vector<const Entry*> removed;
                     for (const auto& key : args) {
                       const Entry* entry = FindEntry(key);
                       bool already_removed = false;
                       for (const Entry* gone : removed) already_removed = already_removed || gone == entry;
                       if (entry == nullptr || already_removed)
                         return errorx::Warnf("key %s not found in config", key.c_str());
                       removed.push_back(entry);
                     }
                     for (const Entry* entry : removed) (config.*entry->member).clear();
                     return {};
                   }),
                   touched);
}

Result<std::string> ShowConfig() {
  KELP_TRY_ASSIGN(set, config::ReadConfig());
  KELP_TRY_ASSIGN(config, config::DefaultConfig());
  std::string out;
  for (const auto& entry : kEntries) {
    // URL settings may carry a password; it is never shown. A value the user
    // set is shown as set; the default root is a path of kelp's own.
    std::string value = (*config).*entry.member;
    if (entry.member == &config::Config::Install && set->Install.empty()) value = platform::ShownPath(value);
    // The module proxy settings show only once set: most users never meet them.
    if (value.empty() && (entry.member == &config::Config::GoProxy || entry.member == &config::Config::GoSumDb))
      continue;
    out += std::string(entry.key) + "=" + helper::RedactURL(value) + "\n";
  }
  return out;
}

Status ConfigCommand(const ConfigOptions& options, const Args& args) {
  if (options.write) return WriteConfig(args);
  if (options.unset) return UnsetConfig(args);
  KELP_TRY_ASSIGN(text, ShowConfig());
  std::printf("%s\n", text->c_str());
  // The lines above show the file; what the environment decides instead
  // goes to standard error, so that the shown settings stay parseable.
  if (!helper::Silence)
    for (const config::EnvOverride& env : config::EnvironmentOverrides())
      std::fprintf(stderr, "%s=%s overrides %s\n", env.variable, helper::RedactURL(env.value).c_str(), env.key);
  return {};
}

}  // namespace kelp::cmd
