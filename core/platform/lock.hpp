#pragma once

#include "core/platform/file.hpp"
#include "pkg/errorx/result.hpp"

// Advisory whole-file locks. The system drops them when the file is closed
// or the process dies, so a killed run never leaves one held.
namespace kelp::platform {

// Waits until this process holds the exclusive lock on file.
errorx::Status LockExclusive(const File& file);

// Takes the exclusive lock on file when no other holder has it; false when
// another open file (of this run or another) holds it.
bool TryLockExclusive(const File& file);

}  // namespace kelp::platform
