// Installs from a Go module proxy on loopback, proven by a checksum
// database: the go command's own download of go1.27.3 with the real
// database's answers, and a test database with its own key for the faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/platform_names.hpp"
#include "tests/support/process.hpp"
#include "tests/support/target.hpp"
#include "tests/support/tree.hpp"
#include "tests/support/world.hpp"

namespace kelp::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFixtureScript = KELP_SOURCE_DIR "/tests/support/goproxy_fixture.py";
constexpr const char* kRealVersion = "v0.0.1-go1.27.3.linux-amd64";

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The go command's module cache: GOMODCACHE, else what `go env` says.
std::string ModuleCache() {
  if (const char* set = std::getenv("GOMODCACHE"); set != nullptr && *set != '\0') return set;
  std::map<std::string, std::string> env = {
      {"PATH", std::string(std::getenv("PATH") ? std::getenv("PATH") : "") + ":/usr/local/go/bin"}};
  if (const char* home = std::getenv("HOME")) env["HOME"] = home;
  return Trimmed(RunBash("go env GOMODCACHE", env).out);
}

// BCrypt has no Ed25519, so kelp.exe checks no checksum database: it
// installs from a proxy only with gosumdb off, unverified (the Windows case
// of that is WindowsE2E.AModuleProxyInstallsOnlyUnverified).
constexpr const char* kNoEd25519 = "BCrypt has no Ed25519: kelp.exe checks no checksum database";

// The database's key where kelp can check its proofs; for kelp.exe "off".
std::string Proven(const std::string& key) { return kTargetWindows ? "off" : key; }

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

class GoProxyTest : public ::testing::Test {
 protected:
  // Writes the test proxy and database into the mirror; returns the key.
  std::string MakeFixture(const std::vector<std::string>& flags) {
    std::string command = std::string("python3 '") + kFixtureScript + "' --out '" + world_.mirror().Root() + "'";
    if (kTargetWindows) command += " --os " + kOs + " --arch " + kArch;
    for (const std::string& flag : flags) command += " '" + flag + "'";
    const ProcessResult made = RunBash(command, {{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    const size_t start = made.out.find("\"key\": \"") + 8;
    return made.out.substr(start, made.out.find('"', start) - start);
  }

  std::string Proxy() const { return world_.mirror().url(""); }

  std::map<std::string, std::string> Env(const std::string& goproxy, const std::string& gosumdb) const {
    auto env = CleanEnv(world_.Home());
    env["KELP_GOPROXY"] = goproxy;
    if (!gosumdb.empty()) env["KELP_GOSUMDB"] = gosumdb;
    env["KELP_RETRY_DELAY_MS"] = "1";
    return env;
  }

  std::string Sumdb(const std::string& path) const { return world_.mirror().Root() + "/sumdb/sum.test/" + path; }

  // Nothing of the release in the store, nor a record of it.
  void ExpectNothingPlaced(const std::string& release) const {
    EXPECT_FALSE(fs::exists(world_.VersionDir(release)));
    EXPECT_EQ(ReadBytes(world_.StoreFile()).find(release), std::string::npos);
    for (const std::string& name : World::Entries(world_.StoreDir()))
      EXPECT_TRUE(IsTemporaryName(name) == false && name.find(release) == std::string::npos) << name;
  }

  World world_;
};

void FlipByte(const std::string& path, size_t at) {
  std::string bytes = ReadBytes(path);
  ASSERT_GT(bytes.size(), at) << path;
  bytes[at] = static_cast<char>(bytes[at] ^ 1);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

TEST_F(GoProxyTest, InstallsAProvenModuleAsAReleaseTree) {
  KELP_POSIX_ONLY(kNoEd25519);
  const std::string key = MakeFixture({"--release", "go1.99.1", "--release", "go1.98.2"});
  ProcessResult result = RunKelp({"install", "1.99.1"}, Env(Proxy(), key));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string go = world_.VersionDir("go1.99.1") + "/go";
  EXPECT_EQ(ReadBytes(go + "/VERSION"), "go1.99.1\n");
  // The zip records no modes: the go command's rule gives them.
  for (const char* file : {"bin/go", "bin/gofmt", "pkg/tool/linux_amd64/compile", "lib/wasm/go_js_wasm_exec"})
    EXPECT_EQ(fs::status(go + "/" + file).permissions() & fs::perms::owner_exec, fs::perms::owner_exec) << file;
  for (const char* file : {"lib/wasm/wasm_exec.js", "src/make.bash", "VERSION"})
    EXPECT_EQ(fs::status(go + "/" + file).permissions() & fs::perms::owner_exec, fs::perms::none) << file;
  EXPECT_EQ(ReadBytes(go + "/src/go.mod"), "module std\n");
  EXPECT_EQ(ReadBytes(go + "/src/cmd/go.mod"), "module cmd\n");
  EXPECT_EQ(RunProcess({go + "/bin/go"}, {}).out, "go version go1.99.1 linux/amd64\n");
  EXPECT_FALSE(fs::exists(world_.CacheDir() + "/v0.0.1-go1.99.1." + kOs + "-" + kArch + ".zip"));
  EXPECT_TRUE(fs::exists(world_.Root() + "/sumdb/sum.test"));

  const std::string source = "goproxy " + Proxy() + ", sumdb sum.test";
  EXPECT_NE(RunKelp({"list", "--json"}, Env(Proxy(), key)).out.find("\"source\": \"" + source + "\""),
            std::string::npos);
  const ProcessResult doctor = RunKelp({"doctor"}, Env(Proxy(), key));
  EXPECT_NE((doctor.out + doctor.err).find("go1.99.1: installed from " + source), std::string::npos) << doctor.out;
}

TEST_F(GoProxyTest, SearchListsTheProxysReleasesInKelpsOrder) {
  MakeFixture({"--release", "go1.98.2", "--release", "go1.99.1", "--release", "go1.100rc1"});
  const ProcessResult result = RunKelp({"search", "--goproxy"}, Env(Proxy(), "off"));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.substr(0, result.out.find(' ')), "go1.99.1");
  EXPECT_LT(result.out.find("go1.99.1"), result.out.find("go1.98.2"));
  EXPECT_EQ(result.out.find("go1.100rc1"), std::string::npos) << "unstable only with --unstable";
  EXPECT_EQ(world_.IndexRequestsServed(), 0);
}

// Each failed proof is one line naming it, and nothing reaches the store.
TEST_F(GoProxyTest, AFailedProofIsOneLineAndPlacesNothing) {
  KELP_POSIX_ONLY(kNoEd25519);
  struct Case {
    std::string why;
    std::vector<std::string> flags;
    std::string tamper;  // a file of the database to spoil
    std::string want;
  };
  const std::vector<Case> cases = {
      {"a wrong h1:", {"--record-hash", "h1:" + std::string(43, 'A') + "="}, "", "but the module proxy's zip has h1:"},
      {"a bad signature", {"--bad-signature"}, "", "signature by sum.test does not verify"},
      {"another key's name", {"--signer", "other.test"}, "", "carries no signature by the key sum.test+"},
      {"a record the log does not hold", {"--unlogged"}, "", "record 5 is not the one the signed tree holds"},
      {"a tampered full tile", {}, "tile/8/0/000", "tile/8/0/000 does not match its hash in the tile above"},
      {"a tampered edge tile", {}, "tile/8/1/000.p/1", "do not give its signed root hash"},
      {"no database behind the proxy", {}, "supported", "no module proxy serves it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(world_.mirror().Root() + "/sumdb");
    fs::remove_all(world_.Root() + "/sumdb");
    std::vector<std::string> flags = {"--release", "go1.99.1"};
    flags.insert(flags.end(), c.flags.begin(), c.flags.end());
    const std::string key = MakeFixture(flags);
    if (c.tamper == "supported")
      fs::remove(Sumdb("supported"));
    else if (!c.tamper.empty())
      FlipByte(Sumdb(c.tamper), 3);
    // The go command's ways around the database are not kelp's.
    auto env = Env(Proxy(), key);
    for (const char* variable : {"GONOSUMDB", "GOPRIVATE", "GOINSECURE", "GONOSUMCHECK", "GOFLAGS"})
      env[variable] = std::string(variable) == "GOFLAGS" ? "-insecure" : "*";
    env["GOSUMDB"] = "off";
    const ProcessResult result = RunKelp({"install", "go1.99.1"}, env);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find(c.want), std::string::npos) << result.err;
    EXPECT_EQ(Lines(result.err), 1u) << result.err;
    ExpectNothingPlaced("go1.99.1");
    EXPECT_FALSE(fs::exists(world_.CacheDir() + "/v0.0.1-go1.99.1." + kOs + "-" + kArch + ".zip"))
        << "a zip that failed its proof leaves the cache";
  }
}

TEST_F(GoProxyTest, ATreeHeadMustExtendTheKeptOne) {
  KELP_POSIX_ONLY(kNoEd25519);
  std::string key = MakeFixture({"--release", "go1.99.1", "--release", "go1.98.2"});
  ASSERT_EQ(RunKelp({"install", "go1.99.1"}, Env(Proxy(), key)).exit_code, 0);
  const std::string kept = ReadBytes(world_.Root() + "/sumdb/sum.test");

  // A longer log that keeps every earlier record: proven, and kept.
  fs::remove_all(world_.mirror().Root() + "/sumdb");
  key = MakeFixture({"--release", "go1.99.1", "--release", "go1.98.2", "--release", "go1.97.0", "--filler", "700"});
  ProcessResult result = RunKelp({"install", "go1.98.2"}, Env(Proxy(), key));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string newer = ReadBytes(world_.Root() + "/sumdb/sum.test");
  EXPECT_NE(newer, kept);

  // The same log rewritten in one old record: a fork, refused.
  fs::remove_all(world_.mirror().Root() + "/sumdb");
  key = MakeFixture(
      {"--release", "go1.99.1", "--release", "go1.98.2", "--release", "go1.97.0", "--filler", "900", "--fork"});
  result = RunKelp({"install", "go1.97.0"}, Env(Proxy(), key));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("is not consistent with the kept tree head of 703"), std::string::npos) << result.err;
  ExpectNothingPlaced("go1.97.0");
  EXPECT_EQ(ReadBytes(world_.Root() + "/sumdb/sum.test"), newer);
}

TEST_F(GoProxyTest, ProxiesFallThroughAsTheGoCommandsDo) {
  const std::string key = Proven(MakeFixture({"--release", "go1.99.1"}));
  const std::string gone = world_.mirror().url("/_status/410/");
  const std::string broken = world_.mirror().url("/_status/500/");
  struct Case {
    std::string goproxy;
    int exit_code;
    std::string err;
  };
  const std::vector<Case> cases = {
      {world_.mirror().url("/_status/404/") + "," + Proxy(), 0, ""},
      {gone + "," + Proxy(), 0, ""},
      {broken + "|" + Proxy(), 0, ""},
      {broken + "," + Proxy(), 1, "500"},
      {Proxy() + ",direct", 0, "\"direct\" left out"},
      {"direct", 1, "kelp resolves no import paths"},
      {"off", 1, "goproxy is off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goproxy);
    fs::remove_all(world_.Root());
    const ProcessResult result = RunKelp({"install", "go1.99.1"}, Env(c.goproxy, key));
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_NE((result.err + result.out).find(c.err), std::string::npos) << result.err;
    EXPECT_EQ(fs::exists(world_.VersionDir("go1.99.1")), c.exit_code == 0);
  }

  // A proxy that lists the release but has lost its zip: the next one serves it.
  Mirror lister;
  lister.AddFile("golang.org/toolchain/@v/list", "v0.0.1-go1.99.1." + kOs + "-" + kArch + "\n");
  fs::remove_all(world_.Root());
  const ProcessResult result = RunKelp({"install", "go1.99.1"}, Env(lister.url("") + "," + Proxy(), key));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(ReadBytes(world_.StoreFile()).find("goproxy " + Proxy() + ","), std::string::npos)
      << "the record names the proxy that served the zip";
}

// The go command asks for a toolchain's zip by its exact name, list or not.
TEST_F(GoProxyTest, AnExactNameNeedsNoList) {
  const std::string key = Proven(MakeFixture({"--release", "go1.99.1"}));
  fs::remove(world_.mirror().Root() + "/golang.org/toolchain/@v/list");
  ProcessResult result = RunKelp({"install", "go1.99.1"}, Env(Proxy(), key));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("No module proxy lists go1.99.1"), std::string::npos) << result.out;
  result = RunKelp({"install", "1.99"}, Env(Proxy(), key));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("no matching version found for go1.99"), std::string::npos) << result.err;
  result = RunKelp({"install", "go1.98.0"}, Env(Proxy(), key));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("404"), std::string::npos) << result.err;
  ExpectNothingPlaced("go1.98.0");
}

TEST_F(GoProxyTest, WithoutTheDatabaseItWarnsAndABrokenZipFails) {
  MakeFixture({"--release", "go1.99.1", "--release", "go1.98.2"});
  ProcessResult result = RunKelp({"install", "go1.99.1"}, Env(Proxy(), "off"));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("gosumdb is off: go1.99.1 from the module proxy is not verified"), std::string::npos);
  EXPECT_NE(ReadBytes(world_.StoreFile()).find("not verified"), std::string::npos);

  // A zip cut short is no module zip: one line, and nothing placed.
  const std::string zip =
      world_.mirror().Root() + "/golang.org/toolchain/@v/v0.0.1-go1.98.2." + kOs + "-" + kArch + ".zip";
  fs::resize_file(zip, fs::file_size(zip) / 2);
  result = RunKelp({"install", "go1.98.2"}, Env(Proxy(), "off"));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("v0.0.1-go1.98.2"), std::string::npos) << result.err;
  ExpectNothingPlaced("go1.98.2");
}

// The go command's own download of go1.27.3, with the real database's
// lookup and tiles and Go's own key, served as a proxy; the tree is the
// same, file for file, as the same release turned into an archive.
TEST_F(GoProxyTest, RealGo1273FromTheModuleCache) {
  if (kOs != std::string("linux") || kArch != std::string("amd64")) GTEST_SKIP() << "the data is for linux/amd64";
  const std::string cache = ModuleCache();
  const std::string download = cache + "/cache/download";
  const std::string zip = download + "/golang.org/toolchain/@v/" + kRealVersion + ".zip";
  const std::string lookup = download + "/sumdb/sum.golang.org/lookup/golang.org/toolchain@" + kRealVersion;
  if (cache.empty() || !fs::exists(zip) || !fs::exists(lookup))
    GTEST_SKIP() << "no go1.27.3 in the module cache: run GOTOOLCHAIN=go1.27.3 go version";
  const std::string www = world_.mirror().Root();
  fs::create_directories(www + "/golang.org/toolchain/@v");
  fs::copy_file(zip, www + "/golang.org/toolchain/@v/" + kRealVersion + ".zip");
  fs::copy(download + "/sumdb", www + "/sumdb", fs::copy_options::recursive);
  // What the module cache does not keep: the list and the database's
  // `supported` answer.
  world_.mirror().AddFile("golang.org/toolchain/@v/list", std::string(kRealVersion) + "\n");
  world_.mirror().AddFile("sumdb/sum.golang.org/supported", "");

  const std::string proxy_home = world_.NewHome();
  auto env = CleanEnv(proxy_home);
  env["KELP_GOPROXY"] = Proxy();
  ProcessResult result = RunKelp({"install", "go1.27.3"}, env);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string tree = proxy_home + "/.kelp/store/go1.27.3/go";
  EXPECT_EQ(RunProcess({tree + "/bin/go", "version"}, {{"HOME", proxy_home}}).out, "go version go1.27.3 linux/amd64\n");

  // The same module as a release archive: the zip's entries under go/.
  const std::string stage = world_.scratch() / "archive";
  ASSERT_EQ(
      RunBash("set -e; mkdir -p '" + stage + "'; cd '" + stage + "'; unzip -q '" + zip + "'; mv golang.org/toolchain@" +
                  kRealVersion + " go; rm -r golang.org; tar -cf - go | gzip -1 > ../go1.27.3.tar.gz",
              {{"PATH", "/usr/bin:/bin"}})
          .exit_code,
      0);
  Archive archive;
  archive.version = "go1.27.3";
  archive.filename = ArchiveName("go1.27.3");
  archive.bytes = ReadBytes(world_.scratch() / "go1.27.3.tar.gz");
  archive.sha256 = Trimmed(
      RunBash("sha256sum '" + (world_.scratch() / "go1.27.3.tar.gz") + "' | cut -d' ' -f1", {{"PATH", "/usr/bin:/bin"}})
          .out);
  archive.tree_dir = stage;
  archive.tree = ListTree(stage);
  world_.Publish(archive);
  result = world_.Kelp({"install", "go1.27.3"});
  ASSERT_EQ(result.exit_code, 0) << result.err;

  // File for file: the proxy's tree is the archive's and a go.mod beside
  // each _go.mod, as the go command leaves its own.
  TreeListing from_proxy = ListTree(tree);
  const TreeListing from_archive = ListTree(world_.VersionDir("go1.27.3") + "/go");
  size_t copies = 0;
  for (auto entry = from_proxy.begin(); entry != from_proxy.end();) {
    const bool copy = entry->first.size() > 6 && entry->first.substr(entry->first.size() - 6) == "go.mod" &&
                      entry->first.substr(entry->first.size() - 7) != "_go.mod" &&
                      from_proxy.count(entry->first.substr(0, entry->first.size() - 6) + "_go.mod") == 1;
    copies += copy ? 1 : 0;
    entry = copy ? from_proxy.erase(entry) : std::next(entry);
  }
  EXPECT_EQ(TreeDifference(from_archive, from_proxy), "");
  EXPECT_GT(copies, 0u);

  // The go command's own unpacked tree has the same names and contents;
  // it drops the zip's modes and sets only its rule's bits, all of which
  // the proxy's tree has too.
  const std::string go_tree = cache + "/golang.org/toolchain@" + kRealVersion;
  if (fs::exists(go_tree)) {
    for (const auto& entry : fs::recursive_directory_iterator(go_tree)) {
      if (!entry.is_regular_file()) continue;
      const std::string relative = fs::relative(entry.path(), go_tree).string();
      ASSERT_TRUE(fs::exists(tree + "/" + relative)) << relative;
      if ((entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none) {
        EXPECT_NE(fs::status(tree + "/" + relative).permissions() & fs::perms::owner_exec, fs::perms::none) << relative;
      }
    }
  }
}

}  // namespace
}  // namespace kelp::testing
