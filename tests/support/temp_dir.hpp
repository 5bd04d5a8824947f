#pragma once

#include <string>

namespace kelp::testing {

// A fresh directory for one test, removed afterwards unless the test failed,
// in which case its path is printed so it can be inspected.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with a relative name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes a whole file, creating its parent directories.
void WriteFile(const std::string& path, const std::string& contents);
// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

}  // namespace kelp::testing
