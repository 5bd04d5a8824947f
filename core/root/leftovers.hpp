#pragma once

#include <string>

#include "core/platform/file.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::root {

// A hold on a temporary file or directory (".<name>.tmp-XXXXXX") for as long
// as the run that made it works on it. The kernel drops the hold when that
// run dies, so what it left behind can be told from what is in use.
class TempHold {
 public:
  TempHold() = default;
  explicit TempHold(const std::string& path);
  TempHold(TempHold&& other) noexcept = default;
  TempHold& operator=(TempHold&& other) noexcept = default;
  TempHold(const TempHold&) = delete;
  TempHold& operator=(const TempHold&) = delete;

 private:
  platform::File file_;
};

// True when a live run holds the temporary at path (see TempHold).
bool HeldByLiveRun(const std::string& path);

// Removes the temporaries in dir that killed runs left behind: those no run
// holds and that are older than a minute (a new one may not be held yet).
// Failures are ignored; what stays is removed by a later sweep or by purge.
void SweepLeftovers(const std::string& dir);

}  // namespace kelp::root
