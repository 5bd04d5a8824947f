#include "core/config/config.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "core/config/root_paths.hpp"
#include "core/platform/environment.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::config {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Points HOME at a fresh directory and clears the overrides.
class ConfigTest : public ::testing::Test {
 protected:
  // `home_` is built before SetUp runs, so its path exists by now. SUDO_USER has to go too, since
  // it would move the configuration directory away from this HOME.
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    for (const char* name : {"SUDO_USER", "KELP_VERSION", "KELP_MIRROR", "KELP_INSTALL"}) unsetenv(name);
  }
  std::string ConfigFile() const { return home_ / ".kelp/config.toml"; }
  TempDir home_;
};

// The settings read the environment through the platform's one lookup, so
// that a test can stand in a whole environment without touching the real one.
TEST(ConfigEnvironment, AnInjectedEnvironmentDecidesTheRootAndTheOverrides) {
  platform::SetEnvLookup([](const char* name) -> const char* {
    const std::string wanted = name;
    if (wanted == "KELP_INSTALL") return "/injected/root";
    if (wanted == "KELP_VERSION") return "http://127.0.0.1:1/index";
    return nullptr;
  });
  auto root = GetInstallation();
  const std::vector<EnvOverride> overrides = EnvironmentOverrides();
  platform::SetEnvLookup(nullptr);
  ASSERT_TRUE(root.ok()) << root.error().Text();
  EXPECT_EQ(*root, "/injected/root");
  std::vector<std::string> seen;
  for (const EnvOverride& o : overrides) seen.push_back(std::string(o.variable) + "=" + o.value);
  EXPECT_EQ(seen, (std::vector<std::string>{"KELP_VERSION=http://127.0.0.1:1/index", "KELP_INSTALL=/injected/root"}));
  EXPECT_EQ(platform::GetEnv("KELP_INSTALL"), ::getenv("KELP_INSTALL"));
}

TEST_F(ConfigTest, MissingFileIsCreatedEmptyAndEveryDefaultApplies) {
  auto config = ReadConfig();
  ASSERT_TRUE(config.ok()) << config.error().Text();
  EXPECT_TRUE(testing::Exists(ConfigFile()));
  EXPECT_EQ(ReadFile(ConfigFile()), "");
  EXPECT_EQ(config->dir, home_ / ".kelp");
  EXPECT_EQ(*GetVersionListAPI(), kDefaultListAPI);
  EXPECT_EQ(*GetMirror(), kDefaultMirror);
  EXPECT_EQ(*GetInstallation(), home_ / ".kelp");
  EXPECT_EQ(*config::GetStoreDir(), home_ / ".kelp/store");
  EXPECT_EQ(*config::GetCacheDir(), home_ / ".kelp/cache");
  auto shown = DefaultConfig();
  EXPECT_EQ(shown->Proxy, "(system proxy)");
  EXPECT_EQ(shown->Install, home_ / ".kelp");
  EXPECT_EQ(shown->Use, "");
}

TEST_F(ConfigTest, WritesTheCommentedTenLineLayout) {
  Config config;
  config.Use = "go1.22.3";
  ASSERT_TRUE(WriteConfig(config).ok());
  // The default URLs are spelled out instead of taken from the constants, so a changed constant
  // fails here, where it would alter the text of users' files.
  EXPECT_EQ(ReadFile(ConfigFile()),
            "# where to query Go versions, default https://go.dev/dl/?mode=json&include=all\n"
            "listapi = ''\n"
            "# where to download Go release archive, default https://dl.google.com/go/\n"
            "mirror = ''\n"
            "# http proxy, default use system proxy\n"
            "proxy = ''\n"
            "# where to store cache and package, windows: %USERPROFILE%/.kelp other: $HOME/.kelp\n"
            "install = ''\n"
            "# using version\n"
            "use = 'go1.22.3'\n");
  struct stat st {};
  ASSERT_EQ(stat(ConfigFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file may hold a proxy password";
}

// A rewrite is a rename over the file, so the file's inode tells whether one
// happened.
TEST_F(ConfigTest, TheSameBytesAreNotWrittenAgain) {
  const auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(stat(ConfigFile().c_str(), &st), 0);
    return st.st_ino;
  };
  const auto set_use = [](const char* name) {
    return UpdateConfig([&](Config& config) {
      config.Use = name;
      return errorx::Status();
    });
  };
  ASSERT_TRUE(set_use("go1.22.3").ok());
  const ino_t first = inode();
  ASSERT_TRUE(set_use("go1.22.3").ok());
  EXPECT_EQ(inode(), first) << "the file held these bytes already";
  ASSERT_TRUE(set_use("go1.22.4").ok());
  EXPECT_NE(inode(), first);
  EXPECT_NE(ReadFile(ConfigFile()).find("use = 'go1.22.4'"), std::string::npos);

  // The right bytes under a mode that shows a password to others still get
  // the file rewritten with its own mode.
  ASSERT_EQ(chmod(ConfigFile().c_str(), 0644), 0);
  const ino_t shown = inode();
  ASSERT_TRUE(set_use("go1.22.4").ok());
  EXPECT_NE(inode(), shown);
  struct stat st {};
  ASSERT_EQ(stat(ConfigFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// One run reads the settings and checks the root once. A change made under
// the lock reads the file as it is, so another run's write stays, and the
// root follows a written install setting.
TEST_F(ConfigTest, ARunReadsTheSettingsOnceAndAChangeReadsTheFileAgain) {
  const std::string other = home_ / "other";
  {
    const RunScope run;
    WriteFile(ConfigFile(), "mirror = 'http://127.0.0.1:1/a/'\n");
    EXPECT_EQ(*GetMirror(), "http://127.0.0.1:1/a/");
    EXPECT_EQ(*GetInstallation(), home_ / ".kelp");
    WriteFile(ConfigFile(), "mirror = 'http://127.0.0.1:1/b/'\ninstall = '" + other + "'\n");
    EXPECT_EQ(*GetMirror(), "http://127.0.0.1:1/a/");
    EXPECT_EQ(*GetInstallation(), home_ / ".kelp");

    ASSERT_TRUE(UpdateConfig([](Config& config) {
                  config.Use = "go1.22.3";
                  return errorx::Status();
                }).ok());
    EXPECT_EQ(ReadConfig()->Mirror, "http://127.0.0.1:1/b/");
    EXPECT_EQ(ReadConfig()->Use, "go1.22.3");
    EXPECT_EQ(*GetInstallation(), other);
    setenv("KELP_INSTALL", (home_ / "third").c_str(), 1);
    EXPECT_EQ(*GetInstallation(), home_ / "third") << "a changed variable is asked again";
    unsetenv("KELP_INSTALL");
  }
  WriteFile(ConfigFile(), "mirror = 'http://127.0.0.1:1/c/'\n");
  EXPECT_EQ(*GetMirror(), "http://127.0.0.1:1/c/") << "without a run, every call reads the file";
}

TEST_F(ConfigTest, ValuesRoundTripThroughTheirQuoting) {
  // A value with a control character is written quoted, and refused when
  // read back: no source of settings may hold one.
  struct Case {
    std::string value;
    std::string line;
    bool readable = true;
  } cases[] = {
      {"C:\\Users\\me", "use = 'C:\\Users\\me'"},
      {"it's", "use = \"it's\""},
      {"a\tb", "use = 'a\tb'", false},
      {"a\tb'\x01\x7f\"\\\n", "use = \"a\\tb'\\u0001\\u007F\\\"\\\\\\n\"", false},
      {"h\xc3\xa9", "use = 'h\xc3\xa9'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Config config;
    config.Use = c.value;
    ASSERT_TRUE(WriteConfig(config).ok());
    EXPECT_NE(ReadFile(ConfigFile()).find("\n" + c.line + "\n"), std::string::npos);
    auto read = ReadConfig();
    if (!c.readable) {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().Text().rfind("invalid use in " + ConfigFile() + ": ", 0), 0u) << read.error().Text();
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error().Text();
    EXPECT_EQ(read->Use, c.value);
  }
}

TEST_F(ConfigTest, ReadsKeysByExactOrLowerCasedNameAndIgnoresUnknownOnes) {
  WriteFile(ConfigFile(), "Mirror = 'http://m/'\ncolor = 'blue'\nuse = \"go1.21.0\"\n");
  auto config = ReadConfig();
  ASSERT_TRUE(config.ok()) << config.error().Text();
  EXPECT_EQ(config->Mirror, "http://m/");
  EXPECT_EQ(config->Use, "go1.21.0");
}

TEST_F(ConfigTest, MalformedFileIsAnErrorNamingItAndStaysUnchanged) {
  // U+0479 where a key belongs once made the TOML library run into undefined behaviour.
  for (const std::string& text :
       {std::string("mirror = 3\n"), std::string("not toml at all\n"), std::string("\xd1\xb9\n")}) {
    SCOPED_TRACE(text);
    WriteFile(ConfigFile(), text);
    auto config = ReadConfig();
    ASSERT_FALSE(config.ok());
    EXPECT_NE(config.error().Text().find(ConfigFile()), std::string::npos) << config.error().Text();
    EXPECT_FALSE(config.error().IsKindError());
    // The change itself succeeds, so the failure comes from reading, before anything is written;
    // the next line checks that the bytes are as they were.
    EXPECT_FALSE(UpdateConfig([](Config&) { return errorx::Status(); }).ok());
    EXPECT_EQ(ReadFile(ConfigFile()), text);
  }
}

TEST_F(ConfigTest, EnvironmentWinsEvenWhenEmpty) {
  WriteFile(ConfigFile(), "mirror = 'http://file/'\ninstall = '/from/file'\n");
  EXPECT_EQ(*GetMirror(), "http://file/");
  // An empty mirror once made every archive URL its bare file name.
  setenv("KELP_MIRROR", "", 1);
  ASSERT_FALSE(GetMirror().ok());
  EXPECT_EQ(GetMirror().error().Text(), "invalid KELP_MIRROR: \"\" is not an http or https URL");
  setenv("KELP_INSTALL", "/elsewhere", 1);
  EXPECT_EQ(*config::GetStoreDir(), "/elsewhere/store");
  setenv("KELP_VERSION", "http://index/", 1);
  EXPECT_EQ(*GetVersionListAPI(), "http://index/");
}

// What cannot work is refused where it is read, naming where it came from.
TEST_F(ConfigTest, EndpointsThatCannotWorkAreRefused) {
  WriteFile(ConfigFile(), "listapi = 'go.dev/dl'\n");
  ASSERT_FALSE(GetVersionListAPI().ok());
  EXPECT_EQ(GetVersionListAPI().error().Text(),
            "invalid listapi in " + ConfigFile() + ": \"go.dev/dl\" is not an http or https URL");
  EXPECT_FALSE(CheckSettings().ok());
  // Once taken as the URL of the index and requested.
  setenv("KELP_VERSION", "1.19.8", 1);
  EXPECT_EQ(GetVersionListAPI().error().Text(), "invalid KELP_VERSION: \"1.19.8\" is not an http or https URL");
  // The bad `listapi` is still in the file. A valid KELP_VERSION covers it, so the next failure is
  // the mirror's, and with a valid mirror CheckSettings passes.
  setenv("KELP_VERSION", "http://index/", 1);
  setenv("KELP_MIRROR", "http://:80/", 1);
  EXPECT_EQ(CheckSettings().error().Text(), "invalid KELP_MIRROR: \"http://:80/\" has no host");
  setenv("KELP_MIRROR", "http://mirror/", 1);
  EXPECT_TRUE(CheckSettings().ok());
  // Once handed to the HTTP library, which failed at the first request.
  WriteFile(ConfigFile(), "proxy = 'bogus'\n");
  EXPECT_EQ(CheckProxy(*ReadConfig()).error().Text(),
            "invalid proxy in " + ConfigFile() + ": \"bogus\" is not an http or https URL");
  WriteFile(ConfigFile(), "proxy = 'http://proxy:3128'\n");
  EXPECT_TRUE(CheckProxy(*ReadConfig()).ok());
  setenv("KELP_INSTALL", "~/ci", 1);
  EXPECT_EQ(GetInstallation().error().Text(), "installation root ~/ci is not an absolute path: kelp does not expand ~");
}

// Which root keeps `use` in config.toml: the configured one, however
// KELP_INSTALL spells it; any other root keeps its own.
TEST_F(ConfigTest, OnlyTheConfiguredRootIsConfigured) {
  const std::string root = home_ / ".kelp";
  struct Case {
    std::optional<std::string> install_env;  // nullopt: unset
    std::string setting;
    bool configured;
  };
  // A trailing slash, a doubled slash or a final dot cleans to the same path as `root`. In the
  // last case KELP_INSTALL names the default directory, yet the setting has made /srv/kelp the
  // configured root, so the answer is false.
  const std::vector<Case> cases = {
      {std::nullopt, "", true},
      {"", "", true},
      {root, "", true},
      {root + "/", "", true},
      {home_.path() + "//.kelp/.", "", true},
      {"/ci/root", "", false},
      {"/srv/kelp/", "/srv/kelp", true},
      {root, "/srv/kelp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.install_env.value_or("(unset)") + " with install=" + c.setting);
    WriteFile(ConfigFile(), "install = '" + c.setting + "'\n");
    if (c.install_env) {
      setenv("KELP_INSTALL", c.install_env->c_str(), 1);
    } else {
      // The variable outlives a round of the loop, so an unset case must clear what an earlier one
      // left, whatever the table's order.
      unsetenv("KELP_INSTALL");
    }
    auto configured = IsConfiguredInstallation();
    ASSERT_TRUE(configured.ok()) << configured.error().Text();
    EXPECT_EQ(*configured, c.configured);
  }
}

// The sudo user's home comes from the password database, never from the name.
TEST_F(ConfigTest, ConfigDirectoryFollowsSudoUserAndNeedsAHome) {
  // An empty SUDO_USER counts as unset and leaves HOME in charge. `../x` is looked up as a user
  // name and refused, not joined into a path.
  struct Case {
    std::string sudo_user, want;  // want empty: an error naming the user
  } cases[] = {
      {"root", "/root/.kelp"},
      {"", home_ / ".kelp"},
      {"../x", ""},
      {"no-such-user-here", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sudo_user);
    setenv("SUDO_USER", c.sudo_user.c_str(), 1);
    auto dir = GetConfigDir();
    if (c.want.empty()) {
      ASSERT_FALSE(dir.ok());
      EXPECT_EQ(dir.error().Text(), "SUDO_USER " + c.sudo_user + " is not a user of this system");
    } else {
      ASSERT_TRUE(dir.ok()) << dir.error().Text();
      EXPECT_EQ(*dir, c.want);
    }
  }
  // The last case left an unknown user behind, whose error would hide the one for the empty HOME.
  unsetenv("SUDO_USER");
  setenv("HOME", "", 1);
  EXPECT_FALSE(GetConfigDir().ok());
  EXPECT_FALSE(ReadConfig().ok());
}

TEST_F(ConfigTest, FailedWriteLeavesTheOldFileWhole) {
  Config config;
  config.Mirror = "http://old/";
  ASSERT_TRUE(WriteConfig(config).ok());
  const std::string before = ReadFile(ConfigFile());
  // A directory where the temporary file's rename must land makes the write fail.
  setenv("HOME", (home_ / "blocked").c_str(), 1);
  // `.kelp` is a regular file under the new HOME, so no config.toml can be created beneath it.
  WriteFile(home_ / "blocked/.kelp", "a file where the directory should be");
  EXPECT_FALSE(WriteConfig(config).ok());
  // ConfigFile() is built from `home_`, not from HOME, so it still names the first file.
  EXPECT_EQ(ReadFile(ConfigFile()), before);
}

}  // namespace
}  // namespace kelp::config
