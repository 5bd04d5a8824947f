/*
 * Makes uniquely named files and directories by drawing random names until one is free. Creation
 * itself is the test: it fails when the name exists, and just that failure leads to another draw.
 * Any other error ends the attempt at once.
 */
#include "core/platform/temp.hpp"

#include <random>

#include "core/platform/windows_support.hpp"

namespace kelp::platform {

namespace {

// Bounds the draws, so that a run of taken names ends in an error and not in an endless loop.
constexpr int kTries = 100;

std::string UniqueName(const std::string& dir, const std::string& prefix) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // One generator per thread needs no lock; process id and tick count are mixed into its seed.
  thread_local std::mt19937_64 random{std::random_device{}() ^ (static_cast<uint64_t>(::GetCurrentProcessId()) << 32) ^
                                      ::GetTickCount64()};
  std::string name = prefix;
  // The - 1 leaves out the literal's closing NUL, so an index runs from 0 to 61.
  for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof kChars - 1)];
  return (dir.empty() || dir.back() == '/' || dir.back() == '\\' ? dir : dir + "/") + name;
}

}  // namespace

// The file inherits its directory's ACL: kelp's own directories under the
// user's profile are the user's alone already.
errorx::Result<File> MakeTempFile(const std::string& dir, const std::string& prefix) {
  // Set to the retry code so that the loop is entered the first time.
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kTries && error == ERROR_FILE_EXISTS; ++attempt) {
    const std::string path = UniqueName(dir, prefix);
    // kExclusive makes a name already in use an error instead of opening that file.
    auto file = Open(path, kReadWrite | kCreate | kExclusive);
    if (file.ok()) return file;
    error = file.error().Is(errorx::Code::kExists) ? ERROR_FILE_EXISTS : ::GetLastError();
    if (error != ERROR_FILE_EXISTS) return SystemError("create temporary file in", dir, error);
  }
  return SystemError("create temporary file in", dir, error);
}

errorx::Result<std::string> MakeTempDir(const std::string& dir, const std::string& prefix) {
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const std::string path = UniqueName(dir, prefix);
    if (::CreateDirectoryW(WidePath(path).c_str(), nullptr)) return path;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return SystemError("create temporary directory in", dir, error);
  }
  // Reached only when every draw hit a name in use.
  return SystemError("create temporary directory in", dir, ERROR_ALREADY_EXISTS);
}

}  // namespace kelp::platform
