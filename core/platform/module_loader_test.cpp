/*
 * Loads small fixture modules through the loader, from memory and by path, and calls or looks up
 * their entries. The failures matter as much: the system loader's text must come through the
 * returned error intact, because MissingLibrary picks the library's name out of it. One test
 * lowers the file size limit to force the fallback file.
 */
#include "core/platform/module_loader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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
  // The fallback path does not exist, so a success can only come from the image.
  auto module = LoadModuleImage(image, "fixture.so", "/nonexistent/fixture.so");
  ASSERT_TRUE(module.ok()) << module.error().Text();
  auto answer = module->Symbol("kelp_fixture_answer");
  ASSERT_TRUE(answer.ok()) << answer.error().Text();
  // The cast must match the fixture's signature, int (void).
  EXPECT_EQ(reinterpret_cast<int (*)()>(*answer)(), 42);
  auto absent = module->Symbol("kelp_fixture_nothing");
  ASSERT_FALSE(absent.ok());
  EXPECT_NE(absent.error().Text().find("kelp_fixture_nothing"), std::string::npos);
}

TEST(ModuleLoader, AMissingNeededLibraryIsNamed) {
  const std::vector<uint8_t> image = Image(KELP_FIXTURE_NEEDS_ABSENT);
  ASSERT_FALSE(image.empty());
  // The image itself reaches the loader; its dependency is what cannot be found, so the error
  // names that library and not the memory file.
  auto module = LoadModuleImage(image, "fixture.so", "/nonexistent/fixture.so");
  ASSERT_FALSE(module.ok());
  EXPECT_EQ(MissingLibrary(module.error().Text()), "libkelp_fixture_present.so") << module.error().Text();

  // Here the module itself is absent, and the directory is cut from the reported name.
  auto file = LoadModuleFile("/nonexistent/libkelp_net.so");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(MissingLibrary(file.error().Text()), "libkelp_net.so") << file.error().Text();
}

// A file size limit below the image's size keeps it out of a memory file;
// the module file named as the fallback is loaded instead.
TEST(ModuleLoader, AFileSizeLimitFallsBackToTheModuleFile) {
  // This image cannot load by itself and does not define kelp_fixture_answer, so finding that
  // entry proves the fallback was loaded.
  const std::vector<uint8_t> image = Image(KELP_FIXTURE_NEEDS_ABSENT);
  // A smaller image would fit under the limit and never reach the fallback.
  ASSERT_GT(image.size(), 1024u);
  std::optional<kelp::testing::ScopedFileSizeLimit> limit(std::in_place, 1024);
  ASSERT_TRUE(limit->ok());
  auto fallen_back = LoadModuleImage(image, "fixture.so", KELP_FIXTURE_PRESENT);
  auto failed = LoadModuleImage(image, "fixture.so", "/nonexistent/fixture.so");
  // Both loads are done; ending the limit here keeps it off the assertions and their output.
  limit.reset();

  ASSERT_TRUE(fallen_back.ok()) << fallen_back.error().Text();
  EXPECT_TRUE(fallen_back->Symbol("kelp_fixture_answer").ok());
  ASSERT_FALSE(failed.ok());
  // The image lies in a vector, not in the executable's loaded segments, so the loader copies it
  // by writing, and that step reports the failure.
  EXPECT_NE(failed.error().Text().find("write fixture.so to a memory file"), std::string::npos)
      << failed.error().Text();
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
