#pragma once

#include <functional>
#include <string>

#include "pkg/errorx/result.hpp"

namespace kelp::net_module {

// Reads an environment variable: null when unset.
using EnvLookup = std::function<const char*(const char* name)>;

// The proxy for one request, or "" to go direct. A configured proxy serves
// every request, whatever its scheme or host. Otherwise HTTP_PROXY or
// HTTPS_PROXY (upper case first, then lower) by the request's scheme, unless
// the host is a loopback one or NO_PROXY names it: a comma list of hosts,
// each also matching its subdomains ("example.com"), or subdomains only
// (".example.com", "*.example.com"), optionally with a port; "*" names all.
// An error, naming the variable, when one it reads holds a control character.
errorx::Result<std::string> ChooseProxy(const std::string& url, const std::string& configured, const EnvLookup& env);

}  // namespace kelp::net_module
