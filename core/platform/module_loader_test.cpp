#include "core/platform/module_loader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/memory.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelp::platform {
namespace {

std::vector<uint8_t> Image(const char* path) {
  const std::string bytes = testing::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

TEST(ModuleLoader, AnImageInMemoryLoadsAndAnswers) {
  const std::vector<uint8_t> image = Image(KELP_FIXTURE_PRESENT);
  ASSERT_FALSE(image.empty());
  auto module = LoadModuleImage(image, "fixture.so");
  ASSERT_TRUE(module.ok()) << module.error().Text();
  auto answer = module->Symbol("kelp_fixture_answer");
  ASSERT_TRUE(answer.ok()) << answer.error().Text();
  EXPECT_EQ(reinterpret_cast<int (*)()>(*answer)(), 42);
  auto absent = module->Symbol("kelp_fixture_nothing");
  ASSERT_FALSE(absent.ok());
  EXPECT_NE(absent.error().Text().find("kelp_fixture_nothing"), std::string::npos);
}

// The load defers GnuTLS's own start through its variable; the programs kelp
// starts afterwards must not inherit that, nor lose a value the user set.
TEST(ModuleLoader, TheLoadLeavesTheEnvironmentAsItWas) {
  ::unsetenv("GNUTLS_NO_IMPLICIT_INIT");
  ASSERT_TRUE(LoadModuleFile(KELP_FIXTURE_PRESENT).ok());
  EXPECT_EQ(::getenv("GNUTLS_NO_IMPLICIT_INIT"), nullptr);
  ::setenv("GNUTLS_NO_IMPLICIT_INIT", "0", 1);
  ASSERT_TRUE(LoadModuleFile(KELP_FIXTURE_PRESENT).ok());
  EXPECT_STREQ(::getenv("GNUTLS_NO_IMPLICIT_INIT"), "0");
  ::unsetenv("GNUTLS_NO_IMPLICIT_INIT");
}

// Dropping the pages of code and constant data keeps every byte: what
// relocation wrote (the pointers in a table of strings) and a loaded
// module's answers stay as they were.
TEST(ModuleLoader, ReleasedCodePagesComeBackWhole) {
  static const char* const kWords[] = {"alpha", "beta", "gamma"};
  auto module = LoadModuleFile(KELP_FIXTURE_PRESENT);
  ASSERT_TRUE(module.ok()) << module.error().Text();
  auto answer = module->Symbol("kelp_fixture_answer");
  ASSERT_TRUE(answer.ok());
  ReleaseCodePages();
  EXPECT_STREQ(kWords[1], "beta");
  EXPECT_EQ(reinterpret_cast<int (*)()>(*answer)(), 42);
}

// The errors name the module, never the memory file's descriptor, and a
// needed library that is missing is told apart from the module itself.
TEST(ModuleLoader, AFailedLoadNamesWhatFailed) {
  const std::vector<uint8_t> image = Image(KELP_FIXTURE_NEEDS_ABSENT);
  ASSERT_FALSE(image.empty());
  auto needs = LoadModuleImage(image, "fixture.so");
  ASSERT_FALSE(needs.ok());
  EXPECT_EQ(MissingLibrary(needs.error().Text()), "libkelp_fixture_hidden.so") << needs.error().Text();

  const std::vector<uint8_t> junk(4096, 'x');
  auto invalid = LoadModuleImage(junk, "fixture.so");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error().Text().rfind("fixture.so: ", 0), 0u) << invalid.error().Text();
  EXPECT_EQ(MissingLibrary(invalid.error().Text()), "") << invalid.error().Text();

  auto file = LoadModuleFile("/nonexistent/libkelp_net.so");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(MissingLibrary(file.error().Text()), "libkelp_net.so") << file.error().Text();
}

// A soft file size limit below the image's size is raised for the copy and
// put back after; the hard limit, which cannot be raised again, is left to
// the end-to-end suite.
TEST(ModuleLoader, ASoftFileSizeLimitMakesRoomForTheCopy) {
  const std::vector<uint8_t> image = Image(KELP_FIXTURE_PRESENT);
  ASSERT_GT(image.size(), 1024u);
  std::optional<kelp::testing::ScopedFileSizeLimit> limit(std::in_place, 1024);
  ASSERT_TRUE(limit->ok());
  auto module = LoadModuleImage(image, "fixture.so");
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &after), 0);
  limit.reset();

  ASSERT_TRUE(module.ok()) << module.error().Text();
  EXPECT_TRUE(module->Symbol("kelp_fixture_answer").ok());
  EXPECT_EQ(after.rlim_cur, 1024u);
}

// The name is what stands before the "cannot open shared object file" marker, less any directory;
// messages without the marker give an empty result.
TEST(ModuleLoader, MissingLibraryReadsOnlyAbsentFiles) {
  struct Case {
    std::string message;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"libcurl.so.4: cannot open shared object file: No such file or directory", "libcurl.so.4"},
      {"/opt/kelp/libkelp_net.so: cannot open shared object file: No such file or directory", "libkelp_net.so"},
      {"/proc/self/fd/3: invalid ELF header", ""},
      {"/proc/self/fd/3: undefined symbol: curl_easy_init", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(MissingLibrary(c.message), c.want);
  }
}

}  // namespace
}  // namespace kelp::platform
