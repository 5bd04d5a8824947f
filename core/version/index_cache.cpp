#include "core/version/index_cache.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/config/config.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/layout/owned_names.hpp"
#include "core/layout/root_paths.hpp"

namespace kelp {

using errorx::Plainf;
using errorx::Result;

namespace {

constexpr mode_t kIndexCacheMode = 0644;

// True when the file holds exactly these bytes; its time is then moved to
// now, which is all a save of an unchanged index has to do. The index
// changes a few times a month while search runs often, and a rewrite costs
// a sync of some 2 MB.
bool TouchIfSame(const std::string& path, const char* data, size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const File file(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != size || size == 0)
    return false;
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return false;
  const bool same = std::memcmp(mapped, data, size) == 0;
  ::munmap(mapped, size);
  return same && ::futimens(fd, nullptr) == 0;
}

}  // namespace

errorx::Status SaveIndexCache(const char* data, size_t size) {
  auto path = IndexCachePath();
  if (!path.ok()) return path.error();
  if (TouchIfSame(*path, data, size)) return {};
  return WriteFileAtomic(*path, std::string(data, size), kIndexCacheMode);
}

Result<CachedIndex> LoadIndexCache() {
  auto path = IndexCachePath();
  if (!path.ok()) return path.error();
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
    return Plainf("no cached release index at %s: run kelp search once with the network", path->c_str());
  if (fd < 0) return Plainf("open %s: %s", path->c_str(), ErrnoText(errno).c_str());
  const File file(fd, *path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Plainf("stat %s: %s", path->c_str(), ErrnoText(errno).c_str());
  if (!S_ISREG(st.st_mode)) return Plainf("read %s: not a regular file", path->c_str());
  CachedIndex cached;
  // Mapped, not read: the copy is only ever replaced by a rename, never
  // changed in place, so the mapped bytes stay as they are.
  auto body = IndexBuffer::MapFile(fd, static_cast<size_t>(st.st_size));
  if (!body.ok()) return Plainf("read %s: %s", path->c_str(), body.error().Text().c_str());
  cached.body = std::move(*body);
  const int64_t age = static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(st.st_mtime);
  cached.age_seconds = age > 0 ? age : 0;
  cached.path = *path;
  return cached;
}

MappedIndex::~MappedIndex() {
  if (data_ != nullptr && size_ > 0) ::munmap(const_cast<void*>(data_), size_);
}

Result<MappedIndex> MapIndexCache() {
  auto path = IndexCachePath();
  if (!path.ok()) return path.error();
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return Plainf("no cached release index at %s", path->c_str());
  if (fd < 0) return Plainf("open %s: %s", path->c_str(), ErrnoText(errno).c_str());
  const File file(fd, *path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Plainf("stat %s: %s", path->c_str(), ErrnoText(errno).c_str());
  const size_t size = static_cast<size_t>(st.st_size);
  if (size == 0) return MappedIndex(nullptr, 0);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return Plainf("map %s: %s", path->c_str(), ErrnoText(errno).c_str());
  return MappedIndex(data, size);
}

std::string FormatAge(int64_t seconds) {
  struct Unit {
    const char* name;
    int64_t seconds;
  };
  // Each unit takes over once its count would be at least 2.
  static constexpr Unit kUnits[] = {{"day", 86400}, {"hour", 3600}, {"minute", 60}};
  for (const Unit& unit : kUnits) {
    if (seconds >= 2 * unit.seconds)
      return errorx::Sprintf("%lld %ss", static_cast<long long>(seconds / unit.seconds), unit.name);
  }
  return errorx::Sprintf(seconds == 1 ? "%lld second" : "%lld seconds", static_cast<long long>(seconds));
}

}  // namespace kelp
