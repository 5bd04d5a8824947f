#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/file.hpp"
#include "pkg/errorx/result.hpp"

// The user database and who owns what. On Windows, which has no numeric
// owners, every id is 0 and handing over does nothing.
namespace kelp::platform {

using UserId = std::uint32_t;

struct UserEntry {
  std::string home;  // as the database has it
  UserId user = 0;
  UserId group = 0;
};

// The user of that name, looked up in the user database; nullopt when the
// database knows no such user.
errorx::Result<std::optional<UserEntry>> LookUpUser(const std::string& name);

// The user this process acts as.
UserId EffectiveUser();
// True when this process acts as the administrator (root).
bool IsAdministrator();

// The directory dir with every symbolic link on its way resolved, to tell
// whether what is handed over lies where it seems to. On Windows, where
// nothing is handed over, dir as it is.
errorx::Result<std::string> ResolvedDir(const std::string& dir);

// Hands path (a link itself, not its target) or an open file to a user.
errorx::Status ChangeOwner(const std::string& path, UserId user, UserId group);
errorx::Status ChangeOwner(const File& file, UserId user, UserId group);

}  // namespace kelp::platform
