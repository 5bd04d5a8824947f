/*
 * Runs the kelp program against a local mirror and checks what install leaves behind: the archive
 * cache, the store, store.toml, the current link, the launchers and the text on both output
 * streams. Each test starts from a new World: Publish puts an archive and its index entry on the
 * mirror, Kelp runs the program in that world's environment, and the entry helpers list what is
 * then on disk. Tests that need a dead index or another mirror change a copy of Env() and pass it
 * to RunKelp. An installed, whole release ends the command before any download, so tests that want
 * the same release downloaded again uninstall it first.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config/config.hpp"
#include "tests/support/index_copy.hpp"
#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

// Takes the digest with sha256sum, so the expected value does not come from kelp's own code. The
// cut and tr drop the file name and the newline, which leaves bare lower-case hex digits that fit
// the index and kelp's messages as they are. Each call overwrites the same scratch file.
std::string Sha256(const TempDir& scratch, const std::string& contents) {
  WriteFile(scratch / "digest-input", contents);
  return RunBash("sha256sum '" + (scratch / "digest-input") + "' | cut -d' ' -f1 | tr -d '\\n'",
                 CleanEnv(scratch.path()))
      .out;
}

// The world's mirror and home, with archives that install_test makes itself.
class InstallTest : public ::testing::Test {
 protected:
  // Publishes an archive; `sha256` overrides the index's digest.
  void Publish(const std::string& version, bool stable = true, const std::string* sha256 = nullptr,
               const std::string* contents = nullptr) {
    // go/VERSION and a go/bin/go that prints the release name.
    Archive archive = MakeArchive(world_.scratch(), version, {0, 1, 0}, 0);
    if (contents != nullptr) {
      archive.bytes = *contents;
      archive.tree = {};  // not what these bytes unpack to
    }
    // Taken after the bytes may have been replaced, so custom contents still get a matching
    // digest. A null pointer means the true digest, a pointer to an empty string means an index
    // entry without one, and a pointer to other text means a digest that the archive will not
    // meet.
    archive.sha256 = sha256 != nullptr ? *sha256 : Sha256(world_.scratch(), archive.bytes);
    world_.Publish(archive, stable);
  }

  // The query ends up behind the archive's URL, as in "?status=404", and picks how the mirror
  // answers the download. The index is still served normally: the 404 and 500 rows further down
  // get past it and fail at the archive.
  std::map<std::string, std::string> Env(const std::string& mirror_query = "") const {
    return world_.Env(mirror_query);
  }
  ProcessResult Kelp(const std::vector<std::string>& args, const std::string& mirror_query = "") const {
    return world_.Kelp(args, mirror_query);
  }
  std::string Root() const { return world_.Root(); }
  std::string CachedArchive(const std::string& version) const { return world_.CachedArchive(version); }
  // What the cache holds besides the index that install fetched and kept.
  std::vector<std::string> CacheEntries() const {
    std::vector<std::string> names = World::Entries(world_.CacheDir());
    // rfind from position 0 can match only at the start, so this is a prefix test. With the index
    // copies dropped, an empty list means that no archive was left in the cache.
    std::erase_if(names, [](const std::string& name) { return name.rfind("index-", 0) == 0; });
    return names;
  }
  std::vector<std::string> StoreEntries() const { return World::Entries(world_.StoreDir()); }
  const std::string& Published(const std::string& version) const { return world_.Published(version).bytes; }

  World world_;
};

TEST_F(InstallTest, InstallsRecordsCleansTheCacheAndUses) {
  Publish("go1.22.3");
  const ProcessResult result = Kelp({"install", "1.22.3", "--use"});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_TRUE(world_.IsUseStderr(result.err, "go1.22.3")) << result.err;
  const std::string url = world_.mirror().url("/go/" + ArchiveName("go1.22.3"));
  EXPECT_EQ(result.out.rfind("Fetch go1.22.3 from " + url + "\n", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("Downloading " + ArchiveName("go1.22.3")), std::string::npos);
  const std::string tail = "\nExtract " + ArchiveName("go1.22.3") +
                           " to local store\nRemove archive from cache\n"
                           "Version go1.22.3 installed\nUse go1.22.3 now\n" +
                           kNotEvaluatedTip;
  // The start and the end of the output are compared word for word. Between them lies the bar's
  // line, which is checked only for its "Downloading" part.
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail) << result.out;
  EXPECT_EQ(world_.RunGo("go1.22.3").out, "go1.22.3\n");
  EXPECT_NE(ReadFile(Root() + "/store.toml").find("path = '" + world_.Recorded(Root() + "/store/go1.22.3") + "'"),
            std::string::npos);
  EXPECT_TRUE(CacheEntries().empty());
  EXPECT_EQ(ReadFile(IndexCopy(world_.CacheDir(), Env())), world_.IndexText()) << "the fetched index is kept";
  EXPECT_EQ(StoreEntries(), std::vector<std::string>{"go1.22.3"});
  EXPECT_EQ(Kelp({"current"}).out, "go1.22.3\n");

  // The alias and the full release name lead to the same record that "install 1.22.3" made. The
  // one line is the whole output, so nothing was fetched or unpacked a second time.
  const ProcessResult again = Kelp({"i", "go1.22.3"});
  EXPECT_EQ(again.out, "go1.22.3 already installed\n");
  EXPECT_EQ(again.exit_code, 0) << "the wanted state holds";
  EXPECT_EQ(Kelp({"-s", "install", "1.22.3"}).out, "");
}

// A record whose tree lost what every Go tree has is not "already
// installed": install puts a whole tree in its place.
TEST_F(InstallTest, ARecordWithABrokenTreeIsRepaired) {
  Publish("go1.22.3");
  ASSERT_EQ(Kelp({"-s", "install", "1.22.3"}).exit_code, 0);
  // Each round removes one thing while the record in store.toml stays: the VERSION file, then the
  // go program, then, with the empty string, the whole store/go1.22.3 directory. A round relies on
  // the one before it having put a whole tree back.
  for (const std::string& damage : {std::string("/go/VERSION"), "/go/bin/" + kGoProgram, std::string()}) {
    SCOPED_TRACE("removed: store/go1.22.3" + damage);
    std::filesystem::remove_all(Root() + "/store/go1.22.3" + damage);
    const ProcessResult repaired = Kelp({"install", "1.22.3"});
    EXPECT_EQ(repaired.exit_code, 0) << repaired.out << repaired.err;
    EXPECT_NE(repaired.out.find("Version go1.22.3 installed\n"), std::string::npos) << repaired.out;
    EXPECT_EQ(world_.RunGo("go1.22.3").out, "go1.22.3\n");
    EXPECT_TRUE(Exists(Root() + "/store/go1.22.3/go/VERSION"));
    EXPECT_EQ(StoreEntries(), std::vector<std::string>{"go1.22.3"}) << "the broken tree went";
  }
}

// Without an announced length the bar has no total to reach; its line is
// still ended, so the next tip starts a line of its own.
// A digest-correct archive that holds no Go tree is refused before its tree
// is placed or recorded, in one line that says what is missing.
TEST_F(InstallTest, AnArchiveThatHoldsNoGoIsNotInstalled) {
  struct Case {
    std::string version;
    std::vector<std::string> files;
    std::string says;
  };
  // The first row has both files, but under other/ instead of go/. Both are then missing where
  // they count, and the message names go/VERSION; go/bin is named only when VERSION is there, as
  // in the third row.
  const Case cases[] = {
      {"go1.91.0", {"other/bin/" + kGoProgram, "other/VERSION"}, "holds no go/VERSION"},
      {"go1.91.1", {"go/bin/" + kGoProgram}, "holds no go/VERSION"},
      {"go1.91.2", {"go/VERSION"}, "holds no go/bin/" + kGoProgram},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string tree = world_.scratch() / ("tree-" + c.version);
    for (const std::string& file : c.files) WriteFile(tree + "/" + file, c.version + "\n");
    const std::string archive = world_.scratch() / ArchiveName(c.version);
    ASSERT_EQ(Pack(tree, ".", archive), "");
    const std::string bytes = ReadFile(archive);
    // The null digest makes Publish compute the real one from the packed bytes. The archive
    // therefore passes the hash check, and the refusal can come only from what it holds.
    Publish(c.version, true, nullptr, &bytes);
    const ProcessResult result = Kelp({"install", c.version});
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_TRUE(IsOneLine(result.err)) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(world_.StoreFile()).find(c.version), std::string::npos) << "recorded";
    EXPECT_EQ(StoreEntries(), std::vector<std::string>{}) << "placed";
  }
}

// A re-run of an install whose exact release is installed and whole needs
// no index: it works with none reachable, --use too. A language version
// still asks the index.
TEST_F(InstallTest, AnInstalledExactReleaseNeedsNoIndex) {
  Publish("go1.22.3");
  ASSERT_EQ(Kelp({"-s", "install", "1.22.3"}).exit_code, 0);
  auto env = Env();
  // Nothing is expected to listen on port 1 of the loopback address, so a fetch of the index fails
  // at once. Its address in an error line is the sign that the index was asked for.
  env["KELP_VERSION"] = "http://127.0.0.1:1/x";
  const ProcessResult again = RunKelp({"install", "1.22.3", "--use"}, env);
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("go1.22.3 already installed"), std::string::npos) << again.out;
  EXPECT_EQ(RunKelp({"current"}, env).out, "go1.22.3\n");
  // The earlier install kept a copy of the index, but under the mirror's URL. That copy does not
  // answer for this other URL, so the language version fails here although a matching release is
  // installed.
  const ProcessResult line = RunKelp({"install", "1.22"}, env);
  EXPECT_EQ(line.exit_code, 1) << line.out << line.err;
  EXPECT_NE(line.err.find("127.0.0.1:1"), std::string::npos) << line.err;
}

// A language version needs the index. When it cannot be reached, the
// index's cached copy answers only with a release the store holds whole;
// it never installs one, and a reachable index still decides.
TEST_F(InstallTest, ALanguageVersionOfflineResolvesOnlyToAnInstalledRelease) {
  Publish("go1.22.3");
  ASSERT_EQ(Kelp({"-s", "install", "1.22.3"}).exit_code, 0);
  // The order of publishing matters: this text is taken while go1.22.3 is the only release, and
  // names_newer after go1.22.4 has joined it. The two serve as an older and a newer cached copy.
  const std::string names_installed = world_.IndexText();
  Publish("go1.22.4");
  const std::string names_newer = world_.IndexText();
  auto offline = Env();
  offline["KELP_VERSION"] = "http://127.0.0.1:1/x";
  const std::string copy = IndexCopy(world_.CacheDir(), offline);
  struct Row {
    const char* why;
    bool reachable;
    const std::string* cached;  // the unreachable URL's copy; none when null
    int exit_code;
    std::string out_has;
    std::vector<std::string> store;
  };
  // The rows share one store, so their order counts. Only the last one installs go1.22.4; placed
  // earlier, it would break the rows that expect go1.22.3 alone, and the second row would find its
  // release installed.
  const Row rows[] = {
      {"the copy's newest is installed", false, &names_installed, 0, "go1.22.3 already installed", {"go1.22.3"}},
      {"the copy's newest is not installed", false, &names_newer, 1, "go1.22.4", {"go1.22.3"}},
      {"no copy", false, nullptr, 1, "", {"go1.22.3"}},
      // The reachable index's newest is installed though its own copy, and
      // the unreachable URL's, name the older one.
      {"the index reachable", true, &names_installed, 0, "Version go1.22.4 installed", {"go1.22.3", "go1.22.4"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ::unlink(copy.c_str());
    // The copy of the row before has just been removed, so a row with a null pointer really starts
    // without one.
    if (row.cached != nullptr) WriteFile(copy, *row.cached);
    const ProcessResult result = RunKelp({"install", "1.22", "--use"}, row.reachable ? Env() : offline);
    EXPECT_EQ(result.exit_code, row.exit_code) << result.out << result.err;
    // An empty out_has is found at position 0 of any output, so the "no copy" row asks nothing of
    // stdout; its exit code and the address in stderr decide it.
    EXPECT_NE(result.out.find(row.out_has), std::string::npos) << result.out;
    if (row.exit_code != 0) {
      EXPECT_NE(result.err.find("127.0.0.1:1"), std::string::npos) << result.err;
    }
    std::vector<std::string> store = StoreEntries();
    // Sorted so that the comparison does not depend on the order in which the directory was read.
    // The rows list their releases in the same order, which also makes back() the newest one, the
    // release that --use must have chosen.
    std::sort(store.begin(), store.end());
    EXPECT_EQ(store, row.store);
    EXPECT_TRUE(CacheEntries().empty()) << Joined(CacheEntries());
    if (row.exit_code == 0) {
      EXPECT_EQ(RunKelp({"current"}, Env()).out, row.store.back() + "\n");
    }
  }
}

TEST_F(InstallTest, ADownloadWithoutALengthEndsTheBarsLine) {
  Publish("go1.22.3");
  for (const std::string query : {"?nolength=close", "?nolength=chunked"}) {
    SCOPED_TRACE(query);
    const ProcessResult result = Kelp({"install", "1.22.3"}, query);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Downloading " + ArchiveName("go1.22.3")), std::string::npos) << result.out;
    // The newline in front of "Extract" is the point of the test: it is there only if the bar's
    // line was ended although no total was known.
    EXPECT_NE(result.out.find("\nExtract " + ArchiveName("go1.22.3") + " to local store\n"), std::string::npos)
        << result.out;
    ASSERT_EQ(Kelp({"-s", "uninstall", "1.22.3"}).exit_code, 0);
  }
}

// The digest is of the archive as stored: a server's label of compression
// must not get it decoded on the way.
TEST_F(InstallTest, AnArchiveLabelledAsCompressedIsTakenAsSent) {
  Publish("go1.22.3");
  for (const std::string query : {"?encoding=x-gzip", "?encoding=gzip"}) {
    SCOPED_TRACE(query);
    // A client that acted on the label would unpack the gzip layer and hand on the bare tar. Its
    // digest would differ from the index's and the install would fail, so exit code 0 shows that
    // the bytes came through unchanged.
    const ProcessResult result = Kelp({"-s", "install", "1.22.3"}, query);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(world_.RunGo("go1.22.3").out, "go1.22.3\n");
    ASSERT_EQ(Kelp({"-s", "uninstall", "1.22.3"}).exit_code, 0);
  }
}

// Redirected, the bar draws no frames, only its summary line; a reader that
// goes away early (head) stops the tips, not the install.
TEST_F(InstallTest, OutputNobodyWatchesOrThatClosesEarly) {
  Publish("go1.22.3");
  const ProcessResult logged = Kelp({"install", "1.22.3"});
  ASSERT_EQ(logged.exit_code, 0) << logged.err;
  // A bar that redraws itself returns to the start of its line with a carriage return, so a single
  // one in the output would mean that frames were drawn.
  EXPECT_EQ(logged.out.find('\r'), std::string::npos) << logged.out;
  EXPECT_NE(logged.out.find("\nDownloading " + ArchiveName("go1.22.3") + ": "), std::string::npos) << logged.out;
  ASSERT_EQ(Kelp({"-s", "uninstall", "1.22.3"}).exit_code, 0);

  // head leaves after one byte, and kelp's later writes meet a closed pipe. PIPESTATUS[0] is
  // kelp's own exit code, not head's; had SIGPIPE killed kelp, bash would print 141 (128 + 13)
  // instead of 0.
  const ProcessResult piped =
      RunBash(KelpCommandLine() + " install 1.22.3 | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}", TargetEnv(Env()));
  EXPECT_EQ(piped.out, "0\n") << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(Kelp({"list"}).out, "go1.22.3\n");
  EXPECT_TRUE(CacheEntries().empty()) << ::testing::PrintToString(CacheEntries());
}

TEST_F(InstallTest, SilenceHidesTipsAndBarButNotTheInstall) {
  Publish("go1.22.3");
  const ProcessResult result = Kelp({"-s", "install", "1.22.3"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(Exists(world_.GoIn("go1.22.3")));
  // Without --use, install leaves no version in use, which current reports on stderr.
  EXPECT_EQ(Kelp({"current"}).err, "no using version\n");
}

TEST_F(InstallTest, WithoutANameTakesTheNewestStableRelease) {
  Publish("go1.21.9");
  Publish("go1.22.3");
  // The newest of the three but marked unstable, so a bare install passes it over and takes
  // go1.22.3. Asked for by name it does install, and list then shows it first.
  Publish("go1.23rc1", false);
  ASSERT_EQ(Kelp({"-s", "install"}).exit_code, 0);
  EXPECT_EQ(Kelp({"list"}).out, "go1.22.3\n");
  ASSERT_EQ(Kelp({"-s", "install", "1.23rc1"}).exit_code, 0) << "named releases include unstable ones";
  EXPECT_EQ(Kelp({"list"}).out, "go1.23rc1\ngo1.22.3\n");
}

TEST_F(InstallTest, RefusalsBeforeAnyDownload) {
  Publish("go1.22.0");
  Publish("go1.23rc1", false);
  // The first row fails as a name. The other two are well-formed but find nothing: go1.21 is not
  // in the index, and go1.23 has only a release candidate, which a language version does not
  // accept.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"install", "abc"}, "invalid version: abc\n"},
      {{"install", "1.21"}, "no matching version found for go1.21\n"},
      {{"install", "1.23"}, "no matching version found for go1.23\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const ProcessResult result = Kelp(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(CacheEntries().empty());
  }
  auto offline = Env();
  offline["KELP_VERSION"] = "http://127.0.0.1:1/dl/";
  // With a dead index, a lookup made first would show up as a fetch error. "1.2x" starts like a
  // version, so it also shows that the text is checked to its end.
  for (const std::string typed : {"abc", "1.2x"})
    EXPECT_EQ(RunKelp({"install", typed}, offline).err, "invalid version: " + typed + "\n")
        << "checked before the network";
}

// A release that the index lists for other systems only, or only as source,
// is named with this system's platform.
TEST_F(InstallTest, AReleaseWithoutThisSystemsArchiveSaysSo) {
  const std::string other = kArch == "arm64" ? "amd64" : "arm64";
  world_.mirror().AddFile(
      "dl/index.json",
      IndexJson({{"go1.21.0", true, {IndexFile("go1.21.0", kOs, kArch)}},
                 {"go1.20.1", true, {IndexFile("go1.20.1", "", "", "source")}},
                 {"go1.19.8", true, {IndexFile("go1.19.8", kOs, other), IndexFile("go1.19.8", "", "", "source")}}}));
  const std::string missing = " has no " + kOs + "-" + kArch + " archive\n";
  // The second line appears only when the index knows a release that fits: 1.19 leads to go1.19.8,
  // which has an archive for this system but another processor, and 1.20.1 exists only as source.
  // Nothing in the index fits 1.18, so it gets the first line alone.
  const struct {
    std::string version, err;
  } cases[] = {
      {"1.19.8", "no matching version found for go1.19.8\ngo1.19.8" + missing},
      {"1.19", "no matching version found for go1.19\ngo1.19.8" + missing},
      {"1.20.1", "no matching version found for go1.20.1\ngo1.20.1" + missing},
      {"1.18", "no matching version found for go1.18\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const ProcessResult result = Kelp({"install", c.version});
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_code, 1);
  }
}

// With no name typed and no release to choose, the message has nothing to put after "for", so it
// ends in a blank.
TEST_F(InstallTest, EmptyCatalogueNamesNothing) {
  world_.mirror().AddFile("dl/index.json", "[]");
  const ProcessResult result = Kelp({"install"});
  EXPECT_EQ(result.err, "no matching version found for \n");
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(InstallTest, FailedDownloadsLeaveNothingUnderTheArchiveName) {
  const std::string wrong(64, '0');
  // Six letters and 58 zeros make the 64 hex digits of a SHA-256 digest, so the value is
  // well-formed and fails only in the comparison. The letters are there to show the change to
  // lower case.
  const std::string upper = "ABCDEF" + std::string(58, '0');
  const std::string url = world_.mirror().url("/go/" + ArchiveName("go1.22.3"));
  struct Case {
    std::string name;
    const std::string* digest;
    std::string query;
    std::string err;
  } cases[] = {
      {"wrong digest", &wrong, "",
       "error: sha256 hash check failed for " + ArchiveName("go1.22.3") + ": expected " + wrong},
      // Taken in lower case, as kelp computes digests.
      {"upper-case digest", &upper, "",
       "error: sha256 hash check failed for " + ArchiveName("go1.22.3") + ": expected abcdef" + std::string(58, '0')},
      // Each failure named no URL.
      {"404", nullptr, "?status=404", "error: download failed: 404 Not Found: " + url + "?status=404\n"},
      {"500", nullptr, "?status=500", "error: download failed: 500 Internal Server Error: " + url + "?status=500\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Published anew for each row. The status rows pass null and so get the true digest, which
    // leaves the HTTP status as the only cause of failure.
    Publish("go1.22.3", true, c.digest);
    const ProcessResult result = Kelp({"install", "1.22.3"}, c.query);
    if (c.digest != nullptr) {
      // Both digests are named: the one expected and the one received.
      EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
      // Checks all that follows the expected digest, so together with the prefix check the whole
      // message is fixed. The received digest is computed from the very bytes that the mirror
      // served.
      EXPECT_EQ(result.err.substr(c.err.size()), ", got " + Sha256(world_.scratch(), Published("go1.22.3")) + "\n");
    } else {
      EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(result.exit_code, 1);
    // An archive that fails its digest is not kept, unlike one that matches its digest but cannot
    // be unpacked, which a later test finds still in the cache.
    EXPECT_TRUE(CacheEntries().empty()) << ::testing::PrintToString(CacheEntries());
    EXPECT_TRUE(StoreEntries().empty()) << ::testing::PrintToString(StoreEntries());
  }
}

TEST_F(InstallTest, AnUnreachableDefaultMirrorGetsAHint) {
  Publish("go1.22.3", true);
  auto env = Env();
  // Without this setting kelp falls back to its built-in mirror. The proxy on a closed local port
  // makes that download fail on this machine, so the test does not depend on the public server or
  // on a network.
  env.erase("KELP_MIRROR");
  env["https_proxy"] = "http://127.0.0.1:" + std::to_string(ClosedPort());
  const ProcessResult result = RunKelp({"install", "1.22.3"}, env);
  EXPECT_EQ(result.exit_code, 1);
  // After the URL, the words are the HTTP library's: libcurl's, or for
  // kelp.exe WinHTTP's error number.
  EXPECT_NE(result.err.find(std::string(config::kDefaultMirror) + ArchiveName("go1.22.3") +
                            (kTargetWindows ? ": error " : ": Failed to connect to 127.0.0.1")),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("\nhint: to go through a proxy, run kelp config -w proxy=http://HOST:PORT (or set "
                            "HTTPS_PROXY); for another mirror, kelp config -w mirror=URL (or set KELP_MIRROR)\n"),
            std::string::npos)
      << result.err;
}

TEST_F(InstallTest, AnArchiveThatCannotBeUnpackedStaysCachedAndNoTreeAppears) {
  const std::string broken = "this is not a gzip stream";
  // The digest is computed from these same bytes, so the archive passes the hash check and fails
  // only when it is unpacked.
  Publish("go1.22.3", true, nullptr, &broken);
  ProcessResult result = Kelp({"install", "1.22.3"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err, "");
  EXPECT_EQ(CacheEntries(), std::vector<std::string>{ArchiveName("go1.22.3")});
  EXPECT_TRUE(StoreEntries().empty()) << ::testing::PrintToString(StoreEntries());
  EXPECT_EQ(ReadFile(Root() + "/store.toml"), "");
  // The cached file still matches its digest, so the second run takes it from the cache and does
  // not download it again.
  result = Kelp({"install", "1.22.3"});
  EXPECT_EQ(result.out.rfind("Found go1.22.3 from cache\n", 0), 0u) << result.out;
}

TEST_F(InstallTest, ACachedArchiveIsUsedOnlyWhenItMatchesItsDigest) {
  Publish("go1.22.3");
  WriteFile(CachedArchive("go1.22.3"), "truncated");
  ProcessResult result = Kelp({"install", "1.22.3"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.rfind("Fetch go1.22.3 from ", 0), 0u) << result.out;

  ASSERT_EQ(Kelp({"-s", "uninstall", "1.22.3"}).exit_code, 0);
  WriteFile(CachedArchive("go1.22.3"), Published("go1.22.3"));
  // Any download would now fail with status 500, so success means that the cached archive alone
  // was enough. The uninstall above is needed because an installed release would end the command
  // before the cache is looked at.
  result = Kelp({"install", "1.22.3"}, "?status=500");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.rfind("Found go1.22.3 from cache\n", 0), 0u) << result.out;
}

// Old releases have no digest in the index: they install, with a warning.
TEST_F(InstallTest, AnArchiveWithoutADigestInstallsWithAWarning) {
  const std::string none;
  Publish("go1.4.3", true, &none);
  const std::string warning =
      "warning: the index gives no sha256 digest for " + ArchiveName("go1.4.3") + ": the archive is not verified\n";
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "from the cache" : "fetched");
    // The first round's install removed its archive from the cache, so the file is put there by
    // hand. There is no digest to compare it with: it is used as found, and the warning is the
    // same as for a fetched one.
    if (cached) WriteFile(CachedArchive("go1.4.3"), Published("go1.4.3"));
    const ProcessResult result = Kelp({"install", "1.4.3"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, warning);
    EXPECT_EQ(result.out.rfind(cached ? "Found go1.4.3 from cache\n" : "Fetch go1.4.3 from ", 0), 0u) << result.out;
    EXPECT_EQ(world_.RunGo("go1.4.3").out, "go1.4.3\n");
    ASSERT_EQ(Kelp({"-s", "uninstall", "1.4.3"}).exit_code, 0);
  }
  EXPECT_EQ(Kelp({"-s", "install", "1.4.3"}).err, "") << "silence hides the warning too";
}

TEST_F(InstallTest, AVersionWhoseTreeWasDeletedIsInstalledAgain) {
  Publish("go1.22.3");
  ASSERT_EQ(Kelp({"-s", "install", "1.22.3"}).exit_code, 0);
  std::filesystem::remove_all(Root() + "/store/go1.22.3");
  const ProcessResult result = Kelp({"-s", "install", "1.22.3"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(Exists(world_.GoIn("go1.22.3")));
}

// What killed runs left behind (a partial download, a half-unpacked tree) is
// swept by the next install; what a live run holds, or made a moment ago, stays.
TEST_F(InstallTest, LeftoversOfKilledRunsAreSweptAndLiveOnesKept) {
  Publish("go1.22.3");
  // The four leftovers differ in age and lock: orphan_file and orphan_dir are old and held by no
  // one, held_file is old but locked, and young_dir is new and not locked. Only the first two may
  // go, so being old or being unlocked is not enough by itself.
  const std::string orphan_file = Root() + "/cache/." + ArchiveName("go1.21.0") + ".tmp-AAAAAA";
  const std::string orphan_dir = Root() + "/store/.go1.21.0.tmp-BBBBBB";
  const std::string held_file = Root() + "/cache/." + ArchiveName("go1.20.0") + ".tmp-CCCCCC";
  const std::string young_dir = Root() + "/store/.go1.20.0.tmp-DDDDDD";
  for (const std::string& file : {orphan_file, held_file}) WriteFile(file, "partial");
  WriteFile(orphan_dir + "/go/bin/go", "partial");
  WriteFile(young_dir + "/go/bin/go", "partial");
  const struct timeval old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  // The times are set after the files are written, because creating go/ inside orphan_dir would
  // make that directory look new again. young_dir is left out on purpose and keeps its fresh time.
  for (const std::string& path : {orphan_file, orphan_dir, held_file}) ::utimes(path.c_str(), old_times);
  // The test holds the download as a run of kelp does, with flock, which
  // kelp.exe's locks under Wine cannot see.
  const int held = kTargetWindows ? -1 : ::open(held_file.c_str(), O_RDONLY);
  // A flock lock lasts as long as its open descriptor, so held stays open until kelp has run and
  // the checks are done. For kelp.exe no lock is taken, and the fate of held_file is not checked.
  if (!kTargetWindows) {
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
  }

  ASSERT_EQ(Kelp({"-s", "install", "1.22.3"}).exit_code, 0);
  EXPECT_FALSE(Exists(orphan_file));
  EXPECT_FALSE(Exists(orphan_dir));
  if (!kTargetWindows) {
    EXPECT_TRUE(Exists(held_file)) << "a live download";
  }
  EXPECT_TRUE(Exists(young_dir + "/go/bin/go")) << "made a moment ago, perhaps not held yet";
  if (held >= 0) ::close(held);
}

// Six processes add their records to one store.toml at the same time. If two of them read the file
// and then each wrote it back, one record would be lost and the count at the end would be below 6.
TEST_F(InstallTest, ConcurrentInstallsKeepEveryRecord) {
  std::vector<std::string> versions;
  for (int minor = 16; minor < 22; ++minor) {
    versions.push_back("go1." + std::to_string(minor) + ".1");
    Publish(versions.back());
  }
  std::vector<pid_t> children;
  for (const auto& version : versions) {
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it does not run the parent's exit handlers, write out its
    // buffered output a second time, or return to the loop and fork children of its own.
    if (pid == 0) ::_exit(Kelp({"-s", "install", version}).exit_code);
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Kelp({"list", "--count"}).out, "6\n");
}

}  // namespace
}  // namespace kelp::testing

namespace kelp::testing {
namespace {

// Returns the text stored in the link, not the path it resolves to. With the error_code overload,
// a path that is missing or no link gives an empty string instead of an exception; steps that
// expect no link rely on this.
std::string LinkTarget(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

// A language version takes the newest stable patch in the index and says so;
// `install --use` of an installed version still makes it the one in use.
TEST_F(InstallTest, LanguageVersionsAndUseOfAnInstalledVersion) {
  Publish("go1.21.9");
  Publish("go1.22.0");
  Publish("go1.22.1");
  Publish("go1.22.2rc1", false);
  ProcessResult got = Kelp({"install", "1.22"});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(got.out.rfind("Choose go1.22.1, the newest stable release of go1.22 in the index\n", 0), 0u) << got.out;
  // Puts another version in use first, so that the next command has to move the link and does not
  // merely find it in place.
  ASSERT_EQ(Kelp({"-s", "install", "1.21.9", "--use"}).exit_code, 0);

  got = Kelp({"install", "go1.22.1", "--use"});
  EXPECT_EQ(got.out, "go1.22.1 already installed\nUse go1.22.1 now\n" + kNotEvaluatedTip);
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(Kelp({"current"}).out, "go1.22.1\n");
  EXPECT_EQ(LinkTarget(Root() + "/current"), World::Linked("store/go1.22.1"));
  got = Kelp({"install", "go1.22.1"});
  EXPECT_EQ(got.out, "go1.22.1 already installed\n");
  EXPECT_EQ(got.exit_code, 0);
  // An older patch left behind is named once, with what removes it.
  ASSERT_EQ(Kelp({"-s", "install", "go1.22.0"}).exit_code, 0);
  // 1.22 resolves to go1.22.1, which is installed already, and go1.22.0 is the older patch beside
  // it. go1.21.9 is installed too but belongs to another language version, so the tip leaves it
  // out.
  got = Kelp({"install", "1.22", "--use"});
  EXPECT_TRUE(got.out.ends_with("Use go1.22.1 now\n" + kNotEvaluatedTip +
                                "Older patches of go1.22 stay installed: go1.22.0; kelp prune removes them\n"))
      << got.out;
}

// Every command that changes `use` moves the link with it; the launchers
// come with install and go with uninstall and purge, and both end with
// nothing of theirs left.
TEST_F(InstallTest, TheLinkAndTheLaunchersFollowEveryCommand) {
  Publish("go1.21.9");
  Publish("go1.22.3");
  const std::string link = Root() + "/current";
  ASSERT_EQ(Kelp({"-s", "install", "1.21.9"}).exit_code, 0);
  ASSERT_EQ(Kelp({"-s", "install", "1.22.3", "--use"}).exit_code, 0);
  EXPECT_EQ(LinkTarget(link), World::Linked("store/go1.22.3"));
  // go1.22.3 is in use at this point, yet the launcher of go1.21.9 runs its own release: a
  // launcher does not follow the current link.
  const std::string launcher = Root() + "/bin/" + LauncherName("go1.21.9");
  const ProcessResult ran = RunTarget({launcher, "version"}, Env());
  EXPECT_EQ(ran.out, "go1.21.9\n") << ran.err;

  struct Step {
    std::vector<std::string> args;
    std::string target;
    int exit_code = 0;
  };
  // Each step starts from the state the one before it left. Uninstalling go1.22.3 while go1.21.9
  // is in use leaves the link alone; uninstalling go1.21.9, the one in use, takes the link away.
  // An empty target stands for no link.
  const std::vector<Step> steps = {
      {{"use", "1.21.9"}, "store/go1.21.9"},
      {{"config", "-w", "use=go1.22.3"}, "store/go1.22.3"},
      // Refused as kelp use refuses it: the link stays.
      {{"config", "-w", "use=go1.9.9"}, "store/go1.22.3", 1},
      {{"config", "-w", "use=go1.21.9"}, "store/go1.21.9"},
      {{"config", "-u", "use"}, ""},
      {{"use", "go1.21.9"}, "store/go1.21.9"},
      {{"uninstall", "1.22.3"}, "store/go1.21.9"},
      {{"uninstall", "1.21.9"}, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::PrintToString(step.args));
    const ProcessResult got = Kelp(step.args);
    EXPECT_EQ(got.exit_code, step.exit_code) << got.out << got.err;
    EXPECT_EQ(LinkTarget(link), World::Linked(step.target));
  }
  EXPECT_FALSE(Exists(launcher));
  EXPECT_FALSE(Exists(Root() + "/bin/" + LauncherName("go1.22.3")));

  ASSERT_EQ(Kelp({"-s", "install", "1.22.3", "--use"}).exit_code, 0);
  // A file that kelp did not make, in the directory of its launchers: purge must take out its own
  // launchers and leave this one, so it cannot simply delete bin.
  WriteFile(Root() + "/bin/mine", "kept");
  ASSERT_EQ(Kelp({"purge"}).exit_code, 0);
  // is_symlink looks at the link itself, so a link left dangling after its tree was removed would
  // still be noticed.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_FALSE(Exists(Root() + "/bin/" + LauncherName("go1.22.3")));
  EXPECT_EQ(ReadFile(Root() + "/bin/mine"), "kept");
}

}  // namespace
}  // namespace kelp::testing
