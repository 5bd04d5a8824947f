// The commands a shell runs at every start must not load the network module
// and the heavy libraries behind it.
#include <gtest/gtest.h>

#include "tests/support/index_copy.hpp"
#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

// Runs each command as its own process with the dynamic loader's trace switched on, then searches
// that trace on standard error for the names of libraries that must stay unloaded. The recorded
// version, the index copy and the version in use are set up first, so the commands have local data
// to work on.
TEST(LightCommands, NeverLoadTheNetworkModule) {
  KELP_POSIX_ONLY("kelp.exe links its network code in, and LD_DEBUG is ld.so's");
  World world;
  world.Record({"go1.22.3"});
  WriteFile(IndexCopy(world.CacheDir(), world.HomeEnv()),
            "[{\"version\": \"go1.22.3\", \"stable\": true, \"files\": []}]");
  auto env = world.HomeEnv();
  ASSERT_EQ(RunKelp({"use", "1.22.3"}, env).exit_code, 0);
  // With "files", ld.so reports on standard error each shared object it handles, including ones
  // opened at run time. Set after the setup run above, so only the commands in the table are
  // traced.
  env["LD_DEBUG"] = "files";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"version"},
                                             {"current"},
                                             {"profile"},
                                             {"profile", "--shell", "bash"},
                                             {"profile", "--link"},
                                             {"profile", "--link", "--shell", "fish"},
                                             {"exec", "1.22.3", "--", "true"},
                                             {"exec", "1.22", "--", "true"},
                                             {"list"},
                                             {"use", "1.22.3"},
                                             {"config"},
                                             {"help"},
                                             {"completion", "bash"},
                                             {"list", "--json"},
                                             {"current", "--json"},
                                             {"__complete", "--", "use", ""},
                                             {"__complete", "--", "install", ""},
                                             {"__complete", "--", "u"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult result = RunKelp(args, env);
    // The exit code matters because a command that failed early would also load nothing. Only the
    // trace's last 2000 bytes are shown: 5000 bytes start at 3000, while 1500 start at 0, since
    // the unsigned subtraction would wrap and make substr throw.
    EXPECT_EQ(result.exit_code, 0) << result.err.substr(result.err.size() > 2000 ? result.err.size() - 2000 : 0);
    // A library opened through a file descriptor is traced under its /proc/self/fd/ path, so its
    // own name alone would not catch it.
    for (const char* library : {"libkelp_net", "/proc/self/fd/", "libcurl", "libarchive", "libcrypto", "libsimdjson"})
      EXPECT_EQ(result.err.find(library), std::string::npos) << library << " was loaded";
  }
}

}  // namespace
}  // namespace kelp::testing
