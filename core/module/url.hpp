#pragma once

#include <string>

#include "pkg/errorx/result.hpp"

namespace kelp::net_module {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without the brackets of an IPv6 address
  long port = 0;       // the scheme's default when the URL names none; 0 if unknown
};

// Parses a URL as libcurl would fetch it: a text without a scheme is taken as
// http (or as the scheme its host name suggests). The error is the parser's.
errorx::Result<UrlParts> ParseUrl(const std::string& text);

// The base URL with segment added as the last part of its path: one "/"
// between them, empty, "." and ".." segments cleaned away, escaped as a path
// needs; scheme, host and query of the base kept. The base must be an absolute
// URL of a scheme libcurl speaks; otherwise the error is the parser's.
errorx::Result<std::string> JoinUrlPath(const std::string& base, const std::string& segment);

// The path of a URL whose path is base_path (escaped already) with segment
// (a raw name) added, as JoinUrlPath builds it.
std::string JoinedPath(const std::string& base_path, const std::string& segment);

// Succeeds when text parses as a proxy URL: any scheme, or none ("host:port").
errorx::Status CheckProxyUrl(const std::string& text);

}  // namespace kelp::net_module
