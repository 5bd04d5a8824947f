#pragma once

#include "core/platform/file.hpp"
#include "pkg/errorx/result.hpp"

// Advisory whole-file locks. The system drops them when the file is closed
// or the process dies, so a killed run never leaves one held.
namespace kelp::platform {

// Waits until this process holds the exclusive lock on file.
errorx::Status LockExclusive(const File& file);

// Waits until this process holds a shared lock on file: other shared
// holders may hold it too, an exclusive holder may not.
errorx::Status LockShared(const File& file);

// Takes the exclusive lock on file when no other holder has it; false when
// another open file (of this run or another) holds it.
bool TryLockExclusive(const File& file);

// A hold on a run's temporary file or directory, for as long as the File
// stays open: TemporaryHeld(path) sees it from any process, this one too,
// and the system drops it when the run dies. Not an error when it cannot be
// taken: the File is then closed, and the temporary looks like a leftover
// once its grace time is over.
File HoldTemporary(const std::string& path);
bool TemporaryHeld(const std::string& path);

}  // namespace kelp::platform
