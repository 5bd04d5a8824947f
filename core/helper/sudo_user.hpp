#pragma once

#include <optional>
#include <string>

#include "core/platform/file.hpp"
#include "core/platform/users.hpp"
#include "pkg/errorx/result.hpp"

namespace kelp::helper {

// The user that sudo runs kelp for, as the password database knows them.
struct SudoUser {
  std::string name;
  std::string home;
  platform::UserId uid = 0;
  platform::UserId gid = 0;
};

// The user that SUDO_USER names, looked up in the password database (never
// built from the name, which could climb out of /home); nullopt when
// SUDO_USER is unset or empty, or kelp runs as another user than root. A
// name the database does not know is an error that names it.
errorx::Result<std::optional<SudoUser>> GetSudoUser();

// True for an owner whose files kelp may trust: this process's user, root,
// or the user that kelp runs as root for.
bool IsTrustedOwner(platform::UserId owner);

// While kelp runs as root for a sudo user, hands what it just created in
// that user's home to them, so that their next run without sudo can change
// it; does nothing otherwise. Failures are ignored: the file is usable as it
// is, and the next run reports what it cannot open.
void HandOver(const std::string& path);
void HandOver(const platform::File& file);
// The same for a tree just unpacked, walked without following links.
void HandOverTree(const std::string& path);

}  // namespace kelp::helper
