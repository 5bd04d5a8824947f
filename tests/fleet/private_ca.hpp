#pragma once

#include <string>
#include <vector>

namespace kelp::testing {

// A CA made for one test and a server certificate that it signed for
// 127.0.0.1, localhost and `hosts`, all made with openssl under dir.
struct PrivateCa {
  std::string ca_file;      // the CA certificate, for SSL_CERT_FILE
  std::string ca_dir;       // the same under its hash name, for SSL_CERT_DIR
  std::string certificate;  // the server's
  std::string key;          // the server's
};
PrivateCa MakePrivateCa(const std::string& dir, const std::vector<std::string>& hosts);

}  // namespace kelp::testing
