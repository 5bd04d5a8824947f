/*
 * Writes two openssl configurations into a directory, then runs one script there that makes a CA
 * and a server certificate. The CA comes first because its key signs the server's request. The
 * returned paths are fixed names under that directory.
 */
#include "tests/fleet/private_ca.hpp"

#include <gtest/gtest.h>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::testing {

PrivateCa MakePrivateCa(const std::string& dir, const std::vector<std::string>& hosts) {
  // Clients that connect by address match the IP entry, not a DNS one. With the host
  // mirror.kelp.test the list ends in ",DNS:mirror.kelp.test".
  std::string names = "IP:127.0.0.1,DNS:localhost";
  for (const std::string& host : hosts) names += ",DNS:" + host;
  WriteFile(dir + "/ca.cnf",
            "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = kelp test CA\n"
            "[ca]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
            "subjectKeyIdentifier = hash\n");
  WriteFile(dir + "/server.cnf",
            "basicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\nextendedKeyUsage = serverAuth\n"
            "subjectAltName = " +
                names + "\n");
  // With set -e the first failing step ends the script; mkdir fails if certs exists, so each call
  // needs its own dir.
  const std::string script =
      "set -e; cd '" + dir +
      "'\n"
      "openssl req -x509 -config ca.cnf -extensions ca -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-keyout ca.key -out ca.pem -days 2\n"
      "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 "
      "-keyout server.key -out server.csr\n"
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.cnf "
      "-out server.pem\n"
      "mkdir certs; cp ca.pem certs/; openssl rehash certs\n";
  const ProcessResult made = RunBash(script, CleanEnv(dir));
  // A failure is recorded but does not stop the caller, which still gets the paths.
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return {dir + "/ca.pem", dir + "/certs", dir + "/server.pem", dir + "/server.key"};
}

}  // namespace kelp::testing
