#pragma once

#include <string>

#include "core/module/proxy.hpp"

namespace kelp::net_module {

// Where TLS peers' certificates are checked against, by the OpenSSL
// convention that machines with a private CA already follow: SSL_CERT_FILE
// replaces the default bundle, SSL_CERT_DIR the default hashed directory.
// libcurl reads neither by itself. Empty keeps libcurl's default; nothing here
// can turn verification off.
struct CaLocations {
  std::string file;
  std::string dir;
};
CaLocations ChooseCaLocations(const EnvLookup& env);

}  // namespace kelp::net_module
