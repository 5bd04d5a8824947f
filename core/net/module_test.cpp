/*
 * Checks the wording of module load errors with a table: each row holds a prefix, a loader message
 * and the full text expected from ModuleLoadError. The loader messages are plain strings, so no
 * library needs to be installed or missing.
 */
#include "core/net/embedded_module.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelp::net {
namespace {

TEST(NetModule, ALoadErrorNamesTheMissingLibraryAndItsPackage) {
  // A listed library with an empty package must read like libnew.so.1, which is not listed: both
  // messages stop at "is missing".
  const LibraryPackage packages[] = {{"libcurl.so.4", "libcurl4"}, {"libisal.so.2", ""}};
  struct Case {
    std::string what;
    std::string loader_message;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"load network module", "libcurl.so.4: cannot open shared object file: No such file or directory",
       "load network module: the system library libcurl.so.4 is missing (Debian package libcurl4)"},
      {"load network module", "libisal.so.2: cannot open shared object file: No such file or directory",
       "load network module: the system library libisal.so.2 is missing"},
      {"load network module", "libnew.so.1: cannot open shared object file: No such file or directory",
       "load network module: the system library libnew.so.1 is missing"},
      {"load network module /opt/libkelp_net.so",
       "/opt/libkelp_net.so: cannot open shared object file: No such file or directory",
       "load network module /opt/libkelp_net.so: /opt/libkelp_net.so: cannot open shared object file: No such file "
       "or directory"},
      {"load network module", "/proc/self/fd/3: invalid ELF header",
       "load network module: /proc/self/fd/3: invalid ELF header"},
  };
  // The trace prints the loader message on failure, which tells rows with the same prefix apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loader_message);
    EXPECT_EQ(ModuleLoadError(c.what, c.loader_message, packages).Text(), c.want);
  }
}

}  // namespace
}  // namespace kelp::net
