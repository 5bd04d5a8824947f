#include "core/platform/users.hpp"

#include <shlobj.h>

#include "core/platform/windows_support.hpp"

// Windows has no numeric owners and no sudo: every id is 0, nobody is
// looked up by name, and handing over does nothing. A shared root is refused
// by its ACL on Windows, which kelp leaves to the system.
namespace kelp::platform {

errorx::Result<std::optional<UserEntry>> LookUpUser(const std::string&) { return std::optional<UserEntry>(); }

UserId EffectiveUser() { return 0; }

// An elevated token (Run as administrator): the same caution as root.
bool IsAdministrator() { return ::IsUserAnAdmin() != FALSE; }

errorx::Result<std::string> ResolvedDir(const std::string& dir) { return dir; }

errorx::Status ChangeOwner(const std::string&, UserId, UserId) { return {}; }
errorx::Status ChangeOwner(const File&, UserId, UserId) { return {}; }

}  // namespace kelp::platform
