// nginx with contrib/nginx/kelp-mirror.conf in front of the test mirror, as
// a fleet would run it in front of the upstream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/download/partial_download.hpp"
#include "tests/fleet/servers.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

constexpr int kMachines = 16;

// A slice far below the archive's size, so that every download is put
// together from several slices.
const std::map<std::string, std::string> kSmallSlices = {{"slice 4m", "slice 16k"}};

TEST(NginxMirror, SixteenMachinesInstallingAtOnceCostTheOriginOneArchive) {
  World world;
  PublishRelease(world);
  Nginx nginx(world.mirror().port(), kSmallSlices);
  ASSERT_TRUE(nginx.running());
  std::vector<std::string> homes;
  std::string script;
  for (int i = 0; i < kMachines; ++i) {
    homes.push_back(world.NewHome());
    const std::string log = world.scratch() / ("machine-" + std::to_string(i));
    script += "( HOME='" + homes.back() + "' '" + KelpBinary() + "' install " + kRelease + " >'" + log + ".out' 2>'" +
              log + ".err'; echo $? >'" + log + ".rc' ) &\n";
  }
  script += "wait\n";
  ASSERT_EQ(RunBash(script, world.EnvAt(homes[0], nginx.url(""))).exit_code, 0);

  for (int i = 0; i < kMachines; ++i) {
    SCOPED_TRACE("machine " + std::to_string(i));
    const std::string log = world.scratch() / ("machine-" + std::to_string(i));
    EXPECT_EQ(ReadFile(log + ".rc"), "0\n") << ReadFile(log + ".err");
    EXPECT_EQ(world.InstalledDifference(kRelease, homes[i]), "");
  }
  EXPECT_EQ(world.ArchiveBytesServed(kRelease), static_cast<long long>(world.Published(kRelease).bytes.size()))
      << "every slice of the archive reached the origin once";
  EXPECT_LE(world.IndexRequestsServed(), 1);
}

TEST(NginxMirror, WithTheOriginDownTheFleetInstallsAndSearchesFromTheCache) {
  World world;
  PublishRelease(world);
  // An index that goes stale within the test: the stale copy is what must
  // be served once the origin is gone.
  auto overrides = kSmallSlices;
  overrides["proxy_cache_valid 200 5m"] = "proxy_cache_valid 200 1s";
  Nginx nginx(world.mirror().port(), overrides);
  ASSERT_TRUE(nginx.running());
  const ProcessResult warm = RunKelp({"install", kRelease}, world.EnvAt(world.NewHome(), nginx.url("")));
  ASSERT_EQ(warm.exit_code, 0) << warm.err;

  world.mirror().Stop();
  // nginx counts lifetimes in whole seconds: after two, the index is stale.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const ProcessResult search = RunKelp({"search"}, world.EnvAt(world.NewHome(), nginx.url("")));
  EXPECT_EQ(search.exit_code, 0) << search.err;
  EXPECT_NE(search.out.find(kRelease), std::string::npos) << search.out;
  const std::string home = world.NewHome();
  const ProcessResult install = RunKelp({"install", kRelease}, world.EnvAt(home, nginx.url("")));
  EXPECT_EQ(install.exit_code, 0) << install.err;
  EXPECT_EQ(world.InstalledDifference(kRelease, home), "");

  bool stale_index = false;
  for (const std::string& line : nginx.AccessLog())
    stale_index |= line.find("/dl/index.json") != std::string::npos && line.ends_with(" STALE");
  EXPECT_TRUE(stale_index) << "the index came from a fresh copy, not a stale one:\n" << nginx.ErrorLog();
}

// The CI recipe of the README, as a job runs it against the fleet's mirror:
// the go it finds afterwards is the one installed.
TEST(NginxMirror, TheOneLineCiRecipe) {
  World world;
  PublishRelease(world);
  Nginx nginx(world.mirror().port(), kSmallSlices);
  ASSERT_TRUE(nginx.running());
  const std::string home = world.NewHome();
  auto env = world.EnvAt(home, nginx.url(""));
  env["PATH"] = std::filesystem::path(KelpBinary()).parent_path().string() + ":" + env["PATH"];
  const ProcessResult job = RunBash(std::string("set -e\nkelp install ") + (kRelease + 2) +
                                        " --use && eval \"$(kelp profile --shell bash --link)\"\ncommand -v go\ngo\n",
                                    env);
  EXPECT_EQ(job.exit_code, 0) << job.err;
  EXPECT_TRUE(job.out.ends_with(home + "/.kelp/current/go/bin/go\n" + kRelease + "\n")) << job.out;
}

// A download that broke off through the mirror resumes through it: kelp asks
// for the rest with If-Range, nginx answers 206 from its slices, and the
// origin never sends the first half again.
TEST(NginxMirror, ABrokenDownloadResumesThroughTheMirror) {
  World world;
  PublishRelease(world);
  Nginx nginx(world.mirror().port(), kSmallSlices);
  ASSERT_TRUE(nginx.running());
  const std::string& bytes = world.Published(kRelease).bytes;
  const std::string url = nginx.url("/go/" + world.Published(kRelease).filename);
  const std::string headers = world.scratch() / "headers";
  ASSERT_EQ(RunProcess({"/usr/bin/curl", "-s", "-o", "/dev/null", "-D", headers, "-r", "0-0", url},
                       CleanEnv(world.scratch().path()))
                .exit_code,
            0);
  std::string etag;
  for (const std::string& line : ReadLines(headers))
    if (line.rfind("ETag: ", 0) == 0) etag = line.substr(6, line.find_last_not_of("\r") - 5);
  ASSERT_FALSE(etag.empty()) << ReadFile(headers);

  const std::string home = world.NewHome();
  const std::string cache = home + "/.kelp/cache";
  const size_t half = bytes.size() / 2;
  WriteFile(download::PartialPath(cache, world.Published(kRelease).filename), bytes.substr(0, half));
  ASSERT_TRUE(
      download::WritePartialInfo(download::PartialInfoPath(cache, world.Published(kRelease).filename), {url, etag, ""})
          .ok());
  const ProcessResult install = RunKelp({"install", kRelease}, world.EnvAt(home, nginx.url("")));
  EXPECT_EQ(install.exit_code, 0) << install.err;
  EXPECT_EQ(world.InstalledDifference(kRelease, home), "");

  bool resumed = false;
  for (const std::string& line : nginx.AccessLog())
    resumed |= line.find(" 206 ") != std::string::npos &&
               line.find("\"bytes=" + std::to_string(half) + "-\"") != std::string::npos;
  EXPECT_TRUE(resumed) << ::testing::PrintToString(nginx.AccessLog());
  EXPECT_LT(world.ArchiveBytesServed(kRelease), static_cast<long long>(bytes.size()));
}

// A resumed download asks for the rest of the archive: nginx answers 206 with
// exactly those bytes, before and after the archive is in its cache.
TEST(NginxMirror, ARangeIsAnsweredFromTheSlices) {
  World world;
  PublishRelease(world);
  Nginx nginx(world.mirror().port(), kSmallSlices);
  ASSERT_TRUE(nginx.running());
  const std::string& bytes = world.Published(kRelease).bytes;
  const std::string url = nginx.url("/go/" + world.Published(kRelease).filename);
  for (const size_t from : {bytes.size() / 2, size_t{1}, bytes.size() - 1}) {
    SCOPED_TRACE("from " + std::to_string(from));
    const std::string part = world.scratch() / ("part-" + std::to_string(from));
    const ProcessResult got =
        RunProcess({"/usr/bin/curl", "-s", "-o", part, "-w", "%{http_code}", "-r", std::to_string(from) + "-", url},
                   CleanEnv(world.scratch().path()));
    EXPECT_EQ(got.out, "206");
    EXPECT_TRUE(ReadFile(part) == bytes.substr(from)) << "the range holds other bytes";
  }
  EXPECT_EQ(world.ArchiveBytesServed(kRelease), static_cast<long long>(bytes.size()))
      << "no slice reached the origin twice";
}

}  // namespace
}  // namespace kelp::testing
