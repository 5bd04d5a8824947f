/*
 * Tells a live run's temporaries from abandoned ones by a flock on the entry itself. A TempHold
 * keeps the lock while its run works, and the system drops it when the process dies, so
 * HeldByLiveRun finds a killed run's entry free and SweepLeftovers may remove it.
 */
#include "core/layout/leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <vector>

#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/remove_tree.hpp"
#include "core/layout/owned_names.hpp"

namespace kelp {
namespace {

// Covers the moment between making a temporary and locking it: one changed 59 seconds ago stays
// even if unlocked, at 60 it may go.
constexpr time_t kGraceSeconds = 60;

// True when no run holds path and it has not changed for the grace time.
bool IsLeftover(const std::string& path, time_t now) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || now - st.st_mtime < kGraceSeconds) return false;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  return !HeldByLiveRun(path);
}

}  // namespace

bool HeldByLiveRun(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // The probe takes the lock itself if it can; closing the descriptor gives it back.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return !free;
}

TempHold::TempHold(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {
  if (fd_ >= 0) ::flock(fd_, LOCK_EX | LOCK_NB);
}

TempHold& TempHold::operator=(TempHold&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    // Keeps the moved-from object from closing the descriptor, which would drop the lock.
    other.fd_ = -1;
  }
  return *this;
}

TempHold::~TempHold() {
  if (fd_ >= 0) ::close(fd_);
}

void SweepLeftovers(const std::string& dir) {
  // Names are collected first, so nothing is removed while the directory is being read.
  std::vector<std::string> names;
  if (DIR* listing = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(listing))
      if (IsOwnedTemporaryName(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(listing);
  }
  const time_t now = std::time(nullptr);
  for (const auto& name : names) {
    const std::string path = JoinPath(dir, name);
    if (IsLeftover(path, now)) (void)RemoveBelow(dir, name);
  }
}

}  // namespace kelp
