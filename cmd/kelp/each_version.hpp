#pragma once

#include <functional>
#include <string>

#include "cmd/kelp/commands.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::cmd {

// Runs `one` for each version in turn; a failure does not stop or undo the
// others. A version whose wanted state holds already ("already installed")
// counts as done, its message shown as a tip. Success when every version is
// done; otherwise one error, printed by the entry point on standard error:
// a line per failure, "<version>: <message>", and a last line that names
// them all. After a stop request the versions not begun count as failed.
// `done` is the past participle of the command ("installed").
errorx::Status ForEachVersion(const Args& versions, const char* done,
                              const std::function<errorx::Status(const std::string&)>& one);

}  // namespace kelp::cmd
