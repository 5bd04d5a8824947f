#include "core/config/goproxy_setting.hpp"

#include "core/config/config.hpp"
#include "core/config/setting_check.hpp"
#include "core/helper/path.hpp"
#include "core/platform/environment.hpp"
#include "core/platform/paths.hpp"

namespace kelp::config {

using errorx::Plainf;
using errorx::Result;

namespace {

constexpr const char* kGoProxyVariable = "KELP_GOPROXY";
constexpr const char* kGoSumDbVariable = "KELP_GOSUMDB";

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The value of the environment, else of config.toml, and where it came from.
struct Source {
  std::string value;
  std::string where;
};

Result<Source> Lookup(const char* variable, std::string Config::*member) {
  if (const char* value = platform::GetEnv(variable); value != nullptr && *value != '\0')
    return Source{value, variable};
  KELP_TRY_ASSIGN(config, ReadConfig());
  return Source{(*config).*member, platform::ShownPath(helper::JoinPath(config->dir, "config.toml"))};
}

}  // namespace

Result<GoProxySetting> ParseGoProxy(const std::string& text) {
  GoProxySetting setting;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find_first_of(",|", start);
    const std::string item = Trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    const bool any_error = end != std::string::npos && text[end] == '|';
    if (item == "direct") {
      setting.dropped_direct = true;
    } else if (item == "off") {
      setting.off = true;
      break;
    } else if (!item.empty()) {
      if (const std::string problem = URLProblem(item); !problem.empty()) return Plainf("%s", problem.c_str());
      setting.proxies.push_back({item, any_error});
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (setting.proxies.empty() && !setting.off) {
    if (setting.dropped_direct)
      return Plainf("\"%s\" names no module proxy: kelp resolves no import paths, so \"direct\" needs a proxy URL",
                    text.c_str());
    return Plainf("\"%s\" names no module proxy", text.c_str());
  }
  return setting;
}

Result<GoSumDbSetting> ParseGoSumDb(const std::string& text) {
  GoSumDbSetting setting;
  const std::string value = Trimmed(text);
  if (value == "off") {
    setting.off = true;
    return setting;
  }
  if (value.empty() || value == "sum.golang.org") {
    setting.key = kDefaultGoSumDb;
    return setting;
  }
  const size_t blank = value.find_first_of(" \t");
  setting.key = value.substr(0, blank);
  if (blank != std::string::npos) {
    setting.url = Trimmed(value.substr(blank));
    if (const std::string problem = URLProblem(setting.url); !problem.empty()) return Plainf("%s", problem.c_str());
  }
  // Go's database by its name, reached at another URL.
  if (setting.key == "sum.golang.org") setting.key = kDefaultGoSumDb;
  // "<name>+<hash>+<key>": the key itself is read where it is used.
  const size_t plus = setting.key.find('+');
  if (plus == std::string::npos || plus == 0 || setting.key.find('+', plus + 1) == std::string::npos)
    return Plainf("\"%s\" is no checksum database key (<name>+<hash>+<key>) and not \"off\"", setting.key.c_str());
  return setting;
}

Result<std::optional<GoProxySetting>> GetGoProxy() {
  KELP_TRY_ASSIGN(source, Lookup(kGoProxyVariable, &Config::GoProxy));
  if (source->value.empty()) return std::optional<GoProxySetting>();
  auto setting = ParseGoProxy(source->value);
  if (!setting.ok()) return Plainf("invalid goproxy in %s: %s", source->where.c_str(), setting.error().Text().c_str());
  return std::optional<GoProxySetting>(std::move(*setting));
}

Result<GoSumDbSetting> GetGoSumDb() {
  KELP_TRY_ASSIGN(source, Lookup(kGoSumDbVariable, &Config::GoSumDb));
  auto setting = ParseGoSumDb(source->value);
  if (!setting.ok()) return Plainf("invalid gosumdb in %s: %s", source->where.c_str(), setting.error().Text().c_str());
  return setting;
}

}  // namespace kelp::config
