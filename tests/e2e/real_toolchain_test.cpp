// A real Go toolchain, installed and used as a user would: Debian's Go packed
// like an upstream release and served by the local mirror.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/mirror.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::testing {
namespace {

constexpr const char* kGoTree = "/usr/lib/go-1.19";

// The archive is built once per build tree: packing 12,000 files takes a while.
std::string ReleaseArchive(const std::string& version) {
  const std::string path = std::string(KELP_BUILD_DIR) + "/go-release/" + version + ".linux-amd64.tar.gz";
  if (!Exists(path)) {
    const ProcessResult made = RunProcess(
        {"/bin/bash", std::string(KELP_SOURCE_DIR) + "/tests/support/make_go_archive.sh", path}, CleanEnv("/tmp"));
    EXPECT_EQ(made.exit_code, 0) << made.err;
  }
  return path;
}

TEST(RealToolchain, InstallUseRunUninstallPurge) {
  std::string version = ReadFile(std::string(kGoTree) + "/VERSION");
  version = version.substr(0, version.find_first_of("\n "));
  ASSERT_EQ(version.rfind("go1.", 0), 0u) << "no Debian Go toolchain at " << kGoTree;
  const std::string archive_path = ReleaseArchive(version);
  TempDir home;
  Mirror mirror;
  const std::string archive = ReadFile(archive_path);
  const std::string filename = version + ".linux-amd64.tar.gz";
  mirror.AddFile("go/" + filename, archive);
  WriteFile(home / "digest-input", archive);
  const std::string digest =
      RunBash("sha256sum '" + (home / "digest-input") + "' | cut -c1-64 | tr -d '\\n'", CleanEnv(home.path())).out;
  Version file = IndexFile(version, "linux", "amd64", "archive", archive.size(), digest);
  file.Filename = filename;
  mirror.AddFile("dl/index.json", IndexJson({{version, true, {file}}}));
  WriteFile(home / "hello/main.go",
            "package main\n\nimport \"fmt\"\n\nfunc main() { fmt.Println(\"hello from kelp\") }\n");

  auto env = CleanEnv(home / "user");
  env["KELP_VERSION"] = mirror.url("/dl/index.json");
  env["KELP_MIRROR"] = mirror.url("/go/");
  env["PATH"] = std::string(KELP_BUILD_DIR) + ":/usr/bin:/bin";
  const ProcessResult used = RunBash(
      "set -e\n"
      "kelp install " +
          version.substr(2) +
          " --use > /dev/null\n"
          "eval \"$(kelp profile --shell bash)\"\n"
          "go version\n"
          "cd '" +
          (home / "hello") + "' && GOCACHE='" + (home / "gocache") + "' GO111MODULE=off go run main.go\n",
      env);
  ASSERT_EQ(used.exit_code, 0) << used.out << used.err;
  EXPECT_EQ(used.out, "go version " + version + " linux/amd64\nhello from kelp\n");

  const ProcessResult removed = RunBash(
      "set -e\nkelp -s uninstall " + version + "\nkelp -s install " + version.substr(2) + "\nkelp purge\nkelp list\n",
      env);
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(removed.out, "Purged versions 1\n");
}

}  // namespace
}  // namespace kelp::testing
