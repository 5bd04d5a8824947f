#include "core/download/partial_download.hpp"

#include <sstream>

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"

namespace kelp {
namespace {

constexpr const char* kKeys[] = {"url", "etag", "last-modified"};

bool Printable(const std::string& value) {
  for (const char c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

std::string PartialPath(const std::string& cache_dir, const std::string& filename) {
  return JoinPath(cache_dir, filename + kPartialSuffix);
}

std::string PartialInfoPath(const std::string& cache_dir, const std::string& filename) {
  return JoinPath(cache_dir, filename + kPartialInfoSuffix);
}

std::string ResumeValidator(const PartialInfo& info) {
  if (!info.etag.empty() && info.etag.rfind("W/", 0) != 0) return info.etag;
  return info.last_modified;
}

std::optional<PartialInfo> ReadPartialInfo(const std::string& path) {
  auto file = platform::Open(path, platform::kReadOnly | platform::kNoFollow);
  if (!file.ok()) return std::nullopt;
  auto text = file->ReadAll();
  if (!text.ok()) return std::nullopt;
  PartialInfo info;
  std::string* fields[] = {&info.url, &info.etag, &info.last_modified};
  std::istringstream in(*text);
  std::string line;
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    const std::string prefix = std::string(kKeys[i]) + "=";
    if (!std::getline(in, line) || line.rfind(prefix, 0) != 0) return std::nullopt;
    *fields[i] = line.substr(prefix.size());
    if (!Printable(*fields[i])) return std::nullopt;
  }
  if (info.url.empty()) return std::nullopt;
  return info;
}

errorx::Status WritePartialInfo(const std::string& path, const PartialInfo& info) {
  const std::string* fields[] = {&info.url, &info.etag, &info.last_modified};
  std::string text;
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    if (!Printable(*fields[i])) return errorx::Plainf("%s: a %s with a control character", path.c_str(), kKeys[i]);
    text += std::string(kKeys[i]) + "=" + *fields[i] + "\n";
  }
  return WriteFileAtomic(path, text, 0644);
}

}  // namespace kelp
