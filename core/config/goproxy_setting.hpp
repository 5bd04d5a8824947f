#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pkg/errorx/result.hpp"

namespace kelp::config {

// Go's own checksum database and its public key, as the go command knows it.
inline constexpr const char* kDefaultGoSumDb = "sum.golang.org+033de0ae+Ac4zctda0e5eza+HJyk9SxEdh+s3Ux18htTTAD8OuAn8";

// One module proxy of the goproxy setting.
struct GoProxyEntry {
  std::string url;
  // Set when a "|" follows it: any failure goes on to the next proxy, not
  // only a 404 or 410 answer.
  bool on_any_error = false;
};

struct GoProxySetting {
  std::vector<GoProxyEntry> proxies;
  bool off = false;             // "off": no proxy may be asked
  bool dropped_direct = false;  // a "direct" was left out
};

// Reads a goproxy value in the GOPROXY syntax: URLs separated by "," or "|",
// or "off". "direct" alone is refused, since kelp resolves no import paths;
// with URLs beside it, it is dropped (dropped_direct). The error is the
// reason the value cannot work.
errorx::Result<GoProxySetting> ParseGoProxy(const std::string& text);

// The gosumdb setting: off, or a database's verifier key and where to reach it.
struct GoSumDbSetting {
  bool off = false;
  std::string key;  // "<name>+<hash>+<key>"
  std::string url;  // empty: through the module proxies
};

// Reads a gosumdb value in the GOSUMDB syntax: "off", "<name>+<hash>+<key>
// [url]", or Go's database by its name alone. An empty value is Go's own.
errorx::Result<GoSumDbSetting> ParseGoSumDb(const std::string& text);

// The goproxy setting: KELP_GOPROXY, then config.toml; nullopt when neither
// sets it, so that releases come from the index. A value that cannot work is
// an error naming where it came from.
errorx::Result<std::optional<GoProxySetting>> GetGoProxy();

// The gosumdb setting: KELP_GOSUMDB, then config.toml, then Go's own.
errorx::Result<GoSumDbSetting> GetGoSumDb();

}  // namespace kelp::config
