// kelp.exe's unpacker against the file system, under Wine here: trees larger
// than the reading's window, files about its chunk size, and the writer's
// cases beyond a new file in a new directory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/module/module_parts.hpp"
#include "core/platform/file.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/temp.hpp"

namespace kelp::net_module {
namespace {

void Put(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
}

// A stored zip of (name, content) in order; a name ending in "/" is a
// directory. Made by Unix, with the mode in the external attributes.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string out;
  std::string central;
  for (const auto& [name, content] : items) {
    const auto crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    const auto size = static_cast<uint32_t>(content.size());
    const auto offset = static_cast<uint32_t>(out.size());
    Put(out, 0x04034b50, 4);
    for (const uint32_t field : {20u, 0u, 0u, 0u, 0u}) Put(out, field, 2);
    Put(out, crc, 4);
    Put(out, size, 4);
    Put(out, size, 4);
    Put(out, static_cast<uint32_t>(name.size()), 2);
    Put(out, 0, 2);
    out += name + content;
    Put(central, 0x02014b50, 4);
    for (const uint32_t field : {0x0314u, 20u, 0u, 0u, 0u, 0u}) Put(central, field, 2);
    Put(central, crc, 4);
    Put(central, size, 4);
    Put(central, size, 4);
    for (const uint32_t field : {static_cast<uint32_t>(name.size()), 0u, 0u, 0u, 0u}) Put(central, field, 2);
    Put(central, (name.ends_with('/') ? 040755u : 0100644u) << 16, 4);
    Put(central, offset, 4);
    central += name;
  }
  const auto at = static_cast<uint32_t>(out.size());
  out += central;
  Put(out, 0x06054b50, 4);
  for (const uint32_t field : {0u, 0u, static_cast<uint32_t>(items.size()), static_cast<uint32_t>(items.size())})
    Put(out, field, 2);
  Put(out, static_cast<uint32_t>(central.size()), 4);
  Put(out, at, 4);
  Put(out, 0, 2);
  return out;
}

std::string Text(size_t size, unsigned seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return text;
}

class WindowsUnzip : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* temp = std::getenv("TEMP");
    ASSERT_NE(temp, nullptr);
    auto dir = platform::MakeTempDir(temp, "kelp-unzip-");
    ASSERT_TRUE(dir.ok()) << dir.error().Text();
    dir_ = *dir;
  }

  void TearDown() override {
    if (!HasFailure()) RemoveBelow(dir_);
  }

  static void RemoveBelow(const std::string& path) {
    auto names = platform::ListDir(path);
    for (const std::string& name : names.ok() ? *names : std::vector<std::string>{}) {
      const std::string child = path + "/" + name;
      auto info = platform::LinkStat(child);
      if (info.ok() && info->type == platform::FileType::kDirectory) {
        RemoveBelow(child);
      } else {
        (void)platform::RemoveFile(child);
      }
    }
    (void)platform::RemoveDir(path);
  }

  // Unpacks the zip into dir_/tree; the error text, empty for none.
  std::string Unzip(const std::string& zip) {
    const std::string path = dir_ + "/archive.zip";
    {
      auto file = platform::Open(path, platform::kReadWrite | platform::kCreate | platform::kTruncate);
      if (!file.ok()) return file.error().Text();
      if (auto put = file->WriteAll(zip.data(), zip.size()); !put.ok()) return put.error().Text();
    }
    auto file = platform::Open(path, platform::kReadOnly);
    if (!file.ok()) return file.error().Text();
    char* error = nullptr;
    const int failed =
        ExtractArchive(static_cast<int>(file->handle()), path.c_str(), (dir_ + "/tree").c_str(), zip.size(), &error);
    std::string text = failed != 0 && error != nullptr ? error : failed != 0 ? "failed" : "";
    std::free(error);
    return text;
  }

  std::string Read(const std::string& name) {
    auto file = platform::Open(dir_ + "/tree/" + name, platform::kReadOnly);
    if (!file.ok()) return "<" + file.error().Text() + ">";
    std::string text;
    char buffer[65536];
    for (uint64_t at = 0;;) {
      auto n = file->ReadAt(buffer, sizeof buffer, at);
      if (!n.ok() || *n == 0) return text;
      text.append(buffer, *n);
      at += *n;
    }
  }

  std::string dir_;
};

// Many times the window of content waiting for the writer, in files below,
// at and above a chunk, with directories both listed and only implied.
TEST_F(WindowsUnzip, ATreeLargerThanTheWindowComesOutWhole) {
  constexpr size_t kChunk = 64u << 10;
  std::vector<std::pair<std::string, std::string>> items = {{"go/", ""}, {"go/src/", ""}};
  for (const size_t size : {size_t{0}, size_t{1}, kChunk - 1, kChunk, kChunk + 1, 5 * kChunk + 3})
    items.emplace_back("go/src/f" + std::to_string(size), Text(size, static_cast<unsigned>(size)));
  for (unsigned i = 0; i < 300; ++i)
    items.emplace_back("go/pkg/d" + std::to_string(i % 7) + "/s" + std::to_string(i), Text(i * 97, i));
  ASSERT_EQ(Unzip(StoredZip(items)), "");
  for (const auto& [name, content] : items) {
    if (name.ends_with('/')) continue;
    EXPECT_EQ(Read(name), content) << name;
  }
}

// A directory that is there already is used, and a name the archive
// repeats ends with its last content, as on Linux.
TEST_F(WindowsUnzip, ANameMetAgainIsReplaced) {
  ASSERT_TRUE(platform::MakeDir(dir_ + "/tree").ok());
  ASSERT_TRUE(platform::MakeDir(dir_ + "/tree/go").ok());
  ASSERT_EQ(Unzip(StoredZip({{"go/VERSION", "first, and longer\n"}, {"go/bin/", ""}, {"go/VERSION", "go1.26.8\n"}})),
            "");
  EXPECT_EQ(Read("go/VERSION"), "go1.26.8\n");
}

}  // namespace
}  // namespace kelp::net_module
