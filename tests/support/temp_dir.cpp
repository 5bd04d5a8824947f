#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/platform/temp.hpp"

namespace kelp::testing {

// Under the system's directory for temporary files: TMPDIR or /tmp on
// POSIX, the user's TEMP on Windows.
TempDir::TempDir() {
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  auto made = platform::MakeTempDir(ec ? std::string("/tmp") : base, "kelp-test-");
  // Without its directory a test would join its names onto "" and write
  // below / (a full disk once left a go.work above every checkout): stop
  // this test program here instead.
  if (!made.ok()) {
    std::fprintf(stderr, "cannot make a test directory: %s\n", made.error().Text().c_str());
    std::abort();
  }
  path_ = *made;
}

TempDir::~TempDir() {
  // This is null when no test is running, and the directory is then removed.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info != nullptr && info->result()->Failed()) {
    std::fprintf(stderr, "kept test directory %s\n", path_.c_str());
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing.
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

}  // namespace kelp::testing
