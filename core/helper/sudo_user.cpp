#include "core/helper/sudo_user.hpp"

#include "core/helper/path.hpp"
#include "core/platform/dir.hpp"
#include "core/platform/environment.hpp"

namespace kelp::helper {

using errorx::Plainf;
using errorx::Result;

namespace {

Result<std::optional<SudoUser>> LookUp() {
  const char* name = platform::GetEnv("SUDO_USER");
  if (name == nullptr || *name == '\0') return std::optional<SudoUser>();
  KELP_TRY_ASSIGN(entry, platform::LookUpUser(name));
  if (!*entry) return Plainf("SUDO_USER %s is not a user of this system", name);
  if ((*entry)->home.empty() || (*entry)->home[0] != '/')
    return Plainf("SUDO_USER %s has no absolute home directory", name);
  return std::optional<SudoUser>(SudoUser{name, CleanPath((*entry)->home), (*entry)->user, (*entry)->group});
}

// The user to hand new files to: only when running as root for another user.
const SudoUser* Recipient() {
  static const std::optional<SudoUser> recipient = []() -> std::optional<SudoUser> {
    if (!platform::IsAdministrator()) return std::nullopt;
    auto user = LookUp();
    if (!user.ok() || !*user || (*user)->uid == 0) return std::nullopt;
    return **user;
  }();
  return recipient ? &*recipient : nullptr;
}

// Inside the home once links are resolved: a link in the home to /etc must
// not make root hand the user what kelp writes there.
bool InHome(const SudoUser& user, const std::string& path) {
  auto home = platform::ResolvedDir(user.home);
  auto dir = platform::ResolvedDir(DirName(CleanPath(path)));
  return home.ok() && dir.ok() && IsWithin(*home, JoinPath(*dir, BaseName(CleanPath(path))));
}

void HandOverAt(const platform::Dir& parent, const std::string& name, const SudoUser& user) {
  (void)parent.ChangeOwner(name, user.uid, user.gid);
  auto dir = parent.OpenDir(name);
  if (!dir.ok()) return;
  auto names = dir->List();
  if (!names.ok()) return;
  for (const auto& child : *names) HandOverAt(*dir, child, user);
}

}  // namespace

// sudo -u bob sets SUDO_USER too: only a run as root works for its caller.
Result<std::optional<SudoUser>> GetSudoUser() {
  if (!platform::IsAdministrator()) return std::optional<SudoUser>();
  return LookUp();
}

bool IsTrustedOwner(platform::UserId owner) {
  const SudoUser* user = Recipient();
  return owner == platform::EffectiveUser() || owner == 0 || (user != nullptr && owner == user->uid);
}

void HandOver(const std::string& path) {
  const SudoUser* user = Recipient();
  if (user != nullptr && InHome(*user, path)) (void)platform::ChangeOwner(path, user->uid, user->gid);
}

void HandOver(const platform::File& file) {
  const SudoUser* user = Recipient();
  if (user != nullptr && InHome(*user, file.path())) (void)platform::ChangeOwner(file, user->uid, user->gid);
}

void HandOverTree(const std::string& path) {
  const SudoUser* user = Recipient();
  if (user == nullptr || !InHome(*user, path)) return;
  auto parent = platform::Dir::Open(DirName(path));
  if (parent.ok()) HandOverAt(*parent, BaseName(path), *user);
}

}  // namespace kelp::helper
