#include "core/version/catalogue.hpp"

#include <gtest/gtest.h>

#include "core/config/config.hpp"
#include "core/config/root_paths.hpp"
#include "core/net/module.hpp"
#include "core/platform.hpp"
#include "tests/support/mirror.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::version {
namespace {

using testing::IndexFile;
using testing::IndexJson;
using testing::Mirror;
using testing::ScopedEnv;
using testing::TempDir;

const std::string kOs = platform::kGoos;
const std::string kArch = platform::kGoarch;
// A system and a processor that are not this build's.
const std::string kOtherOs = kOs == "plan9" ? "aix" : "plan9";
const std::string kOtherArch = kArch == "s390x" ? "ppc64" : "s390x";

std::vector<std::string> Names(const std::vector<Version>& versions) {
  std::vector<std::string> names;
  for (const Version& v : versions) names.push_back(v.Version);
  return names;
}

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("HOME", home_.path());
    for (const char* name : {"KELP_VERSION", "KELP_MIRROR", "KELP_INSTALL", "SUDO_USER", "HTTP_PROXY", "http_proxy",
                             "NO_PROXY", "no_proxy", "KELP_STALL_SECONDS", "KELP_INDEX_WAIT_SECONDS"})
      env_.Unset(name);
    mirror_.AddFile("dl/index.json", IndexJson(Releases()));
    env_.Set("KELP_VERSION", mirror_.url("/dl/index.json"));
  }

  static std::vector<GoVersion> Releases() {
    return {
        {"go1.21rc2", false, {IndexFile("go1.21rc2", kOs, kArch)}},
        {"go1.22.0",
         true,
         {IndexFile("go1.22.0", "", "", "source"), IndexFile("go1.22.0", kOtherOs, kArch),
          IndexFile("go1.22.0", kOs, kOtherArch), IndexFile("go1.22.0", kOs, kArch, "installer"),
          IndexFile("go1.22.0", kOs, kArch, "archive", 68000000, std::string(64, 'c'))}},
        {"go1.21.0", true, {IndexFile("go1.21.0", kOs, kArch), IndexFile("go1.21.0", kOs, kArch, "Archive")}},
        {"go1.20.0", false, {}},
    };
  }

  ScopedEnv env_;
  TempDir home_;
  Mirror mirror_;
};

TEST_F(CatalogueTest, KeepsThisSystemsArchivesOfStableReleases) {
  auto versions = GetRemoteVersion(false, false);
  ASSERT_TRUE(versions.ok()) << versions.error().Text();
  ASSERT_EQ(versions->size(), 2u);
  for (const Version& v : *versions) {
    SCOPED_TRACE(v.Version);
    EXPECT_EQ(v.Os, kOs);
    EXPECT_EQ(v.Arch, kArch);
    EXPECT_EQ(v.Kind, "archive");
    EXPECT_TRUE(v.Stable);
    EXPECT_EQ(v.Path, "");
    EXPECT_FALSE(v.Using);
  }
  const Version& newest = (*versions)[0].Version == "go1.22.0" ? (*versions)[0] : (*versions)[1];
  EXPECT_EQ(newest.Filename, "go1.22.0." + kOs + "-" + kArch + ".tar.gz");
  EXPECT_EQ(newest.Sha256, std::string(64, 'c'));
  EXPECT_EQ(newest.Size, 68000000u);
}

TEST_F(CatalogueTest, UnstableAddsTheOtherReleasesMarkedSo) {
  auto versions = GetRemoteVersion(true, true);
  ASSERT_TRUE(versions.ok()) << versions.error().Text();
  ASSERT_EQ(versions->size(), 3u);
  for (const Version& v : *versions) EXPECT_EQ(v.Stable, v.Version != "go1.21rc2") << v.Version;
}

TEST_F(CatalogueTest, SortsNewestFirstOrAscending) {
  auto descending = GetRemoteVersion(false, true);
  ASSERT_TRUE(descending.ok()) << descending.error().Text();
  EXPECT_EQ(Names(*descending), (std::vector<std::string>{"go1.22.0", "go1.21.0", "go1.21rc2"}));
  auto ascending = GetRemoteVersion(true, true);
  ASSERT_TRUE(ascending.ok()) << ascending.error().Text();
  EXPECT_EQ(Names(*ascending), (std::vector<std::string>{"go1.21rc2", "go1.21.0", "go1.22.0"}));
}

std::vector<std::string> Lines(const Catalogue& archives) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < archives.size(); ++i)
    lines.push_back(std::string(archives[i].version) + " " + std::string(archives[i].filename) + " " +
                    std::string(archives[i].sha256) + " " + std::to_string(archives[i].size) +
                    (archives[i].stable ? " stable" : ""));
  return lines;
}

// The cached copy's archives are kept beside it, so that an offline search
// parses no index; they must give what the copy gives, and are not used for
// a copy they are not of, nor when a line is not kelp's.
TEST_F(CatalogueTest, TheArchivesBesideTheCopyGiveWhatTheCopyGives) {
  const std::string archives_file = *config::IndexArchivesPath(mirror_.url("/dl/index.json"));
  for (const bool unstable : {false, true}) {
    SCOPED_TRACE(unstable);
    auto remote = GetRemoteCatalogue(false, unstable);
    ASSERT_TRUE(remote.ok()) << remote.error().Text();
    ASSERT_TRUE(testing::Exists(archives_file));
    auto cached = GetCachedCatalogue(false, unstable);
    ASSERT_TRUE(cached.ok()) << cached.error().Text();
    EXPECT_EQ(Lines(cached->archives), Lines(*remote));
  }
  const std::string kept = testing::ReadFile(archives_file);
  // A line as kelp writes it is read as it stands, whatever bytes from 0x80
  // on its file name holds.
  const std::string digest = std::string(40, 'a') + std::string(24, '9');
  testing::WriteFile(archives_file, kept + "5\t1\tgo1.30.0\t" + digest + "\tgo1.30.0.\xc3\xa9.tar.gz\n");
  auto added = GetCachedCatalogue(false, true);
  ASSERT_TRUE(added.ok()) << added.error().Text();
  ASSERT_EQ(added->archives.size(), 4u);
  EXPECT_EQ(added->archives[0].version, "go1.30.0");
  EXPECT_EQ(added->archives[0].sha256, digest);
  EXPECT_EQ(added->archives[0].filename, "go1.30.0.\xc3\xa9.tar.gz");
  EXPECT_EQ(added->archives[0].size, 5u);
  // Any line that is not kelp's sends the search to the copy. The faults
  // sit both in the first eight bytes of a field and further on.
  const std::string name = "go1.30.0.linux-amd64.tar.gz";
  for (const std::string& forged : {
           "1\t1\t$(reboot)\t" + digest + "\t" + name + "\n",            // no release name
           "-1\t1\tgo1.30.0\t" + digest + "\t" + name + "\n",            // no size
           "1\t2\tgo1.30.0\t" + digest + "\t" + name + "\n",             // neither stable nor not
           "1\t1\tgo1.30.0\tA" + digest.substr(1) + "\t" + name + "\n",  // an upper-case digit
           "1\t1\tgo1.30.0\t" + digest.substr(0, 50) + "g" + digest.substr(51) + "\t" + name + "\n",
           "1\t1\tgo1.30.0\t" + digest + "\tgo1\x1b.tar.gz\n",  // a control character
           "1\t1\tgo1.30.0\t" + digest + "\tgo1.30.0.linux-amd\x7f.tar.gz\n",
           "1\t1\tgo1.30.0\t" + digest + "\t" + name + "\tx\n",  // a field too many
           "1\t1\tgo1.30.0\t" + digest + "\t" + name,            // cut short
       }) {
    SCOPED_TRACE(forged);
    testing::WriteFile(archives_file, kept + forged);
    auto cached = GetCachedCatalogue(false, true);
    ASSERT_TRUE(cached.ok()) << cached.error().Text();
    EXPECT_EQ(Names(cached->archives.Versions()), (std::vector<std::string>{"go1.22.0", "go1.21.0", "go1.21rc2"}));
  }
  // Archives of another copy: the copy changed in place, its size with it.
  testing::WriteFile(archives_file, kept);
  const std::string copy = *config::IndexCachePath();
  testing::WriteFile(copy, IndexJson({{"go1.23.0", true, {IndexFile("go1.23.0", kOs, kArch)}}}));
  auto changed = GetCachedCatalogue(false, true);
  ASSERT_TRUE(changed.ok()) << changed.error().Text();
  EXPECT_EQ(Names(changed->archives.Versions()), std::vector<std::string>{"go1.23.0"});
}

// An index that is its copy whole is not parsed for a search: the archives
// beside the copy stand for it. Install always reads the server's bytes.
TEST_F(CatalogueTest, AnUnchangedIndexIsTakenFromTheArchivesBesideItsCopy) {
  const std::string archives_file = *config::IndexArchivesPath(mirror_.url("/dl/index.json"));
  auto first = GetRemoteCatalogue(false, true);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  const std::vector<std::string> parsed = Lines(*first);
  const std::string kept = testing::ReadFile(archives_file);
  const std::string digest(64, 'd');
  testing::WriteFile(archives_file, kept + "5\t1\tgo1.30.0\t" + digest + "\tgo1.30.0.tar.gz\n");
  auto search = GetRemoteCatalogue(false, true);
  ASSERT_TRUE(search.ok()) << search.error().Text();
  ASSERT_EQ(search->size(), 4u);
  EXPECT_EQ(search->operator[](0).version, "go1.30.0");
  auto install = GetRemoteVersion(false, true);
  ASSERT_TRUE(install.ok()) << install.error().Text();
  EXPECT_EQ(Names(*install), (std::vector<std::string>{"go1.22.0", "go1.21.0", "go1.21rc2"}));
  // Archives that fail a check: the index is parsed, and they are written again.
  testing::WriteFile(archives_file, kept + "5\t1\tgo1.30.0\tX\tgo1.30.0.tar.gz\n");
  auto again = GetRemoteCatalogue(false, true);
  ASSERT_TRUE(again.ok()) << again.error().Text();
  EXPECT_EQ(Lines(*again), parsed);
  EXPECT_EQ(testing::ReadFile(archives_file), kept);
}

// Pieces of the index that matched the copy before a difference are read
// too, as is an index that is only the first part of its copy.
TEST_F(CatalogueTest, AnIndexThatLeavesItsCopyLateIsReadFromItsFirstByte) {
  // Enough releases for other systems that the difference comes pieces in.
  std::vector<GoVersion> releases = Releases();
  for (int i = 0; i < 600; ++i)
    releases.push_back({"go1.19." + std::to_string(i), true, {IndexFile("go1.19.0", kOtherOs, kOtherArch)}});
  const std::string copied = IndexJson(releases);
  mirror_.AddFile("dl/index.json", copied);
  ASSERT_TRUE(GetRemoteCatalogue(false, true).ok());
  releases.back() = {"go1.19.599", true, {IndexFile("go1.19.599", kOs, kArch)}};
  mirror_.AddFile("dl/index.json", IndexJson(releases));
  for (const bool unstable : {true, false}) {
    auto changed = GetRemoteCatalogue(false, unstable);
    ASSERT_TRUE(changed.ok()) << changed.error().Text();
    EXPECT_EQ(Names(changed->Versions()),
              unstable ? (std::vector<std::string>{"go1.22.0", "go1.21.0", "go1.21rc2", "go1.19.599"})
                       : (std::vector<std::string>{"go1.22.0", "go1.21.0", "go1.19.599"}));
  }
  mirror_.AddFile("dl/index.json", IndexJson(releases).substr(0, copied.size() / 2));
  EXPECT_FALSE(GetRemoteCatalogue(false, true).ok()) << "half an index";
}

TEST_F(CatalogueTest, NothingMatchingIsAnEmptyList) {
  mirror_.AddFile("dl/other.json", IndexJson({{"go1.22.0", true, {IndexFile("go1.22.0", kOtherOs, kOtherArch)}}}));
  env_.Set("KELP_VERSION", mirror_.url("/dl/other.json"));
  auto versions = GetRemoteVersion(false, true);
  ASSERT_TRUE(versions.ok()) << versions.error().Text();
  EXPECT_TRUE(versions->empty());
}

// A name that is no safe release name would reach paths, URLs and PATH.
TEST_F(CatalogueTest, SkipsRecordsWhoseNameIsNoReleaseName) {
  std::vector<GoVersion> releases;
  for (const std::string& name : std::vector<std::string>{"go1.99.0-/../../../victim", "go1.22:x", ".go1.22.3",
                                                          "go1.22.3-\xc3\xa9", "go1.22.3-" + std::string(56, 'a'),
                                                          std::string("go1.23.1\0", 9), "go1.22.3", "go1.21rc4"})
    releases.push_back({name, true, {IndexFile(name, kOs, kArch)}});
  mirror_.AddFile("dl/hostile.json", IndexJson(releases));
  env_.Set("KELP_VERSION", mirror_.url("/dl/hostile.json"));
  auto versions = GetRemoteVersion(false, true);
  ASSERT_TRUE(versions.ok()) << versions.error().Text();
  EXPECT_EQ(Names(*versions), (std::vector<std::string>{"go1.22.3", "go1.21rc4"}));
}

TEST_F(CatalogueTest, AnAnswerOtherThan2xxIsAnErrorNamingItsStatus) {
  struct Case {
    std::string path, want, why;
  } cases[] = {
      {"/missing", "404 Not Found", "an HTML 404 page"},
      {"/dl/index.json?code=404", "404 Not Found", "a 404 whose body is a valid index"},
      {"/dl/index.json?status=503", "503 Service Unavailable", "a server error"},
      {"/dl/index.json?code=304", "304 Not Modified", "a status without a body to read"},
      {"/dl/index.json?redirect=2&status=451&reason=Gone", "451 Gone", "after redirects, the final status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    env_.Set("KELP_VERSION", mirror_.url(c.path));
    auto versions = GetRemoteVersion(false, false);
    ASSERT_FALSE(versions.ok());
    EXPECT_EQ(versions.error().Text(), "read release index " + mirror_.url(c.path) + ": server answered " + c.want);
  }
  env_.Set("KELP_VERSION", mirror_.url("/dl/index.json?code=203"));
  auto non_authoritative = GetRemoteVersion(false, false);
  ASSERT_TRUE(non_authoritative.ok()) << non_authoritative.error().Text();
  EXPECT_EQ(non_authoritative->size(), 2u) << "any 2xx carries the index";
}

// The limit holds whether the body announces its length or not, and when it
// arrives compressed; a body of exactly the limit goes on to the reader.
TEST_F(CatalogueTest, AnIndexLargerThan64MiBIsRefused) {
  const std::string limit = std::to_string(64 << 20);
  const std::string over = std::to_string((64 << 20) + 1);
  struct Case {
    std::string query, want, why;
  } cases[] = {
      {"bytes=" + over, "larger than 64 MiB", "announced"},
      {"bytes=" + over + "&nolength=chunked", "larger than 64 MiB", "unannounced"},
      {"bytes=" + over + "&gzip=1", "larger than 64 MiB", "compressed"},
      {"bytes=" + limit + "&nolength=chunked", "The JSON document has an improper structure", "at the limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string url = mirror_.url("/_fault/large?" + c.query);
    env_.Set("KELP_VERSION", url);
    auto versions = GetRemoteVersion(false, false);
    ASSERT_FALSE(versions.ok());
    EXPECT_EQ(versions.error().Text().rfind("read release index " + url + ": " + c.want, 0), 0u)
        << versions.error().Text();
  }
}

TEST_F(CatalogueTest, ACompressedIndexIsRead) {
  env_.Set("KELP_VERSION", mirror_.url("/dl/index.json?gzip=1"));
  auto versions = GetRemoteVersion(false, false);
  ASSERT_TRUE(versions.ok()) << versions.error().Text();
  EXPECT_EQ(versions->size(), 2u);
}

// The fetch gives up after a silence, not after a time in all.
TEST_F(CatalogueTest, ASlowIndexIsReadAndASilentOneIsNot) {
  env_.Set("KELP_INDEX_WAIT_SECONDS", "2");
  env_.Set("KELP_VERSION", mirror_.url("/dl/index.json?drip=0.25"));
  auto slow = GetRemoteVersion(false, false);
  ASSERT_TRUE(slow.ok()) << slow.error().Text();
  EXPECT_EQ(slow->size(), 2u);
  env_.Set("KELP_INDEX_WAIT_SECONDS", "1");
  for (const std::string query : {"?silence=60", "?stall=60"}) {
    SCOPED_TRACE(query);
    const std::string url = mirror_.url("/dl/index.json" + query);
    env_.Set("KELP_VERSION", url);
    auto silent = GetRemoteVersion(false, false);
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error().Text(), "download stalled: no data received for 1 seconds from " + url);
  }
}

// The reader's exact messages are the index parser's tests; here they must
// follow the URL.
TEST_F(CatalogueTest, AnAnswerThatIsNoIndexIsTheReadersError) {
  struct Case {
    std::string path, want, why;
  } cases[] = {
      {"/_fault/truncated", "The JSON document has an improper structure", "truncated"},
      {"/_fault/negative-size", "field \"size\": ", "negative size"},
      {"/dl/index.json?head=100", "", "cut at 100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    env_.Set("KELP_VERSION", mirror_.url(c.path));
    auto versions = GetRemoteVersion(false, false);
    ASSERT_FALSE(versions.ok());
    const std::string named = "read release index " + mirror_.url(c.path) + ": ";
    EXPECT_EQ(versions.error().Text().rfind(named + c.want, 0), 0u) << versions.error().Text();
    EXPECT_GT(versions.error().Text().size(), named.size()) << "the reader's own message follows";
    EXPECT_FALSE(versions.error().IsKindError());
  }
}

// An index far larger than the reader's batches is read while it arrives:
// its versions are all there, a fault in its last release is the whole
// reading's error, and only the index that read is kept.
TEST_F(CatalogueTest, ALargeIndexIsReadAsItArrivesAndKeptOnlyWhenItReads) {
  std::vector<GoVersion> releases;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "go1." + std::to_string(i) + ".0";
    releases.push_back({name, true, {IndexFile(name, kOs, kArch), IndexFile(name, kOtherOs, kArch)}});
  }
  const std::string good = IndexJson(releases);
  ASSERT_GT(good.size(), size_t{1} << 20);
  std::string broken = good;
  broken.insert(broken.rfind(']'), R"(, {"version": "go9", "files": [{"size": -1}]})");
  std::string padded = broken + std::string(net::kIndexPadding, '\0');
  const errorx::Status whole = net::ParseIndex(padded.data(), broken.size(), [](const net::IndexFile&) {});
  ASSERT_FALSE(whole.ok());
  mirror_.AddFile("dl/large.json", good);
  mirror_.AddFile("dl/broken.json", broken);

  env_.Set("KELP_VERSION", mirror_.url("/dl/large.json"));
  auto versions = GetRemoteVersion(true, false);
  ASSERT_TRUE(versions.ok()) << versions.error().Text();
  ASSERT_EQ(versions->size(), releases.size());
  EXPECT_EQ(versions->front().Version, "go1.0.0");
  EXPECT_EQ(versions->back().Version, "go1.2999.0");
  auto cache = config::IndexCachePath();
  ASSERT_TRUE(cache.ok());
  EXPECT_TRUE(testing::ReadFile(*cache) == good);

  env_.Set("KELP_VERSION", mirror_.url("/dl/broken.json"));
  auto refused = GetRemoteVersion(true, false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(),
            "read release index " + mirror_.url("/dl/broken.json") + ": " + whole.error().Text());
  EXPECT_TRUE(testing::ReadFile(*cache) == good) << "the copy stays";
}

TEST_F(CatalogueTest, ErrorsNameTheURLWithoutItsPassword) {
  env_.Set("KELP_VERSION", mirror_.url_with_password("/missing", "kelp", "hunter2"));
  auto unreadable = GetRemoteVersion(false, false);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().Text().rfind(
                "read release index " + mirror_.url_with_password("/missing", "kelp", "xxxxx") + ": ", 0),
            0u)
      << unreadable.error().Text();
  env_.Set("KELP_VERSION", mirror_.url_with_password("/dl/index.json?cut=10", "kelp", "hunter2"));
  auto cut = GetRemoteVersion(false, false);
  ASSERT_FALSE(cut.ok());
  const std::string shown = mirror_.url_with_password("/dl/index.json?cut=10", "kelp", "xxxxx");
  EXPECT_EQ(cut.error().Text().rfind("fetch " + shown + ": transfer closed with ", 0), 0u) << cut.error().Text();
}

TEST_F(CatalogueTest, TheConfiguredProxyCarriesTheRequest) {
  Mirror proxy(mirror_.port());
  config::Config config;
  config.Proxy = proxy.url("");
  ASSERT_TRUE(config::WriteConfig(config).ok());
  env_.Set("NO_PROXY", "index.kelp.invalid");
  env_.Set("KELP_VERSION", "http://index.kelp.invalid/dl/index.json");
  auto versions = GetRemoteVersion(false, false);
  ASSERT_TRUE(versions.ok()) << versions.error().Text();
  EXPECT_EQ(versions->size(), 2u);
  EXPECT_EQ(proxy.ProxiedRequests(),
            (std::vector<std::string>{"GET http://index.kelp.invalid/dl/index.json HTTP/1.1"}));
}

TEST_F(CatalogueTest, AMalformedProxyIsTheParsersError) {
  config::Config config;
  config.Proxy = "http://kelp:hunter2@proxy:99999";
  ASSERT_TRUE(config::WriteConfig(config).ok());
  auto versions = GetRemoteVersion(false, false);
  ASSERT_FALSE(versions.ok());
  EXPECT_EQ(versions.error().Text(),
            "parse \"http://kelp:xxxxx@proxy:99999\": Port number was not a decimal number between 0 and 65535");
}

TEST_F(CatalogueTest, DownloadURLUnderTheMirror) {
  const std::string name = "go1.22.3." + kOs + "-" + kArch + "." + platform::ArchiveExtension(platform::kGoos);
  for (const std::string mirror : {"https://dl.example.com/go", "https://dl.example.com/go/"}) {
    SCOPED_TRACE(mirror);
    env_.Set("KELP_MIRROR", mirror);
    auto download = ChooseDownloadURL("go1.22.3");
    ASSERT_TRUE(download.ok()) << download.error().Text();
    EXPECT_EQ(download->filename, name);
    EXPECT_EQ(download->url, "https://dl.example.com/go/" + name);
  }
  env_.Unset("KELP_MIRROR");
  auto fallback = ChooseDownloadURL("go1.22.3");
  ASSERT_TRUE(fallback.ok()) << fallback.error().Text();
  EXPECT_EQ(fallback->url, std::string(config::kDefaultMirror) + name);
}

// Refused by the setting's own check, naming the variable; the URL parser
// said only "parse \"dl.example.com/go\": Bad scheme".
TEST_F(CatalogueTest, AMirrorThatIsNoURLIsRefusedByName) {
  env_.Set("KELP_MIRROR", "dl.example.com/go");
  auto download = ChooseDownloadURL("go1.22.3");
  ASSERT_FALSE(download.ok());
  EXPECT_EQ(download.error().Text(), "invalid KELP_MIRROR: \"dl.example.com/go\" is not an http or https URL");
}

}  // namespace
}  // namespace kelp::version
