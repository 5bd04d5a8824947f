#pragma once

#include <cstddef>
#include <string>

#include "core/config/goproxy_setting.hpp"
#include "core/net/module.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::goproxy {

// The body of a small answer (a list, a lookup, a tile), at most `limit`
// bytes. A 404 or 410 is an error with the code kNotFound; any other status
// but 200 is an error naming the URL.
errorx::Result<std::string> GetText(const net::HttpClient& client, const std::string& url, size_t limit);

// The proxy URL with a path below it.
std::string UnderProxy(const std::string& proxy, const std::string& path);

struct ProxyAnswer {
  std::string body;
  std::string proxy;  // the proxy that gave it
};

// Asks the proxies in order for path, as the go command does: a 404 or 410
// goes on to the next proxy, and so does any failure of a proxy followed by
// "|"; otherwise the failure is the result. `accept` may refuse an answer as
// not found (a list that lacks the release).
errorx::Result<ProxyAnswer> AskProxies(const config::GoProxySetting& setting, const net::HttpClient& client,
                                       const std::string& path, size_t limit,
                                       const std::function<bool(const std::string& body)>& accept = {});

}  // namespace kelp::goproxy
