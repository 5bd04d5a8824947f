#pragma once

#include <string>

#include "core/config/goproxy_setting.hpp"
#include "core/net/module.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::goproxy {

// What is asked of the checksum database: that it records `hash` for the
// module version, in a log consistent with every tree head seen before.
struct SumDbQuery {
  std::string module;   // golang.org/toolchain
  std::string version;  // v0.0.1-go1.22.3.linux-amd64
  std::string hash;     // h1:...
};

// Proves query against the database of `db`, reached at its URL when the
// setting names one, else through the first proxy that answers
// <proxy>/sumdb/<name>/supported with 200: the tree head's signature
// (Ed25519), the record's inclusion in that tree (RFC 6962, from tiles), the
// tree's consistency with the newest head kept in `kept_dir`, which is then
// replaced by the newer one, and the recorded hash. Returns the database's
// name; an error says which proof failed.
errorx::Result<std::string> CheckSumDb(const config::GoSumDbSetting& db, const config::GoProxySetting& proxies,
                                       const net::HttpClient& client, const std::string& kept_dir,
                                       const SumDbQuery& query);

}  // namespace kelp::goproxy
