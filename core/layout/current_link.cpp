#include "core/layout/current_link.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "core/config/config.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/helper/release_name.hpp"
#include "core/helper/sudo_user.hpp"
#include "core/helper/tipf.hpp"
#include "core/layout/version_in_use.hpp"
#include "core/platform.hpp"
#include "core/platform/links.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/process.hpp"
#include "core/root/owned_names.hpp"

namespace kelp::layout {

using errorx::Code;
using errorx::Plainf;
using errorx::Result;
using errorx::Status;

namespace {

const std::string kTemporaryPrefix = helper::TempPrefix(root::kCurrentLinkName);

// Links that a run killed between making and renaming its new link left.
void RemoveTemporaryLinks(const std::string& root) {
  auto names = platform::ListDir(root);
  if (!names.ok()) return;
  for (const auto& name : *names) {
    if (name.rfind(kTemporaryPrefix, 0) != 0) continue;
    const std::string path = helper::JoinPath(root, name);
    auto info = platform::LinkStat(path);
    if (info.ok() && info->type == platform::FileType::kLink) (void)platform::RemoveFile(path);
  }
}

// What the link holds now: its target, empty when there is no link.
Result<std::string> ReadLink(const std::string& link) {
  auto target = platform::ReadLink(link);
  if (target.ok()) return target;
  if (target.error().Is(Code::kNotFound)) return std::string();
  if (target.error().Is(Code::kExists))
    return Plainf("%s is not a symbolic link; kelp leaves it alone", platform::ShownPath(link).c_str())
        .SetCode(Code::kExists);
  return target.error();
}

// A rename or an unlink is durable only once its directory is.
Status RemoveLink(const std::string& root, const std::string& link) {
  if (Status removed = platform::RemoveFile(link); !removed.ok())
    return removed.error().Is(Code::kNotFound) ? Status() : removed;
  return platform::SyncDir(root);
}

// A link counts once it reads back, and, for a new version in use, leads to
// its tree: a call can report a link made that is not (Wine's directory
// symbolic links). An undo may put back a link to a tree that is not back yet.
Status CheckMadeLink(const std::string& path, const platform::LinkPlan& plan, bool must_resolve) {
  KELP_TRY_ASSIGN(held, platform::ReadLink(path));
  if (*held != plan.target)
    return Plainf("%s holds %s, not %s", platform::ShownPath(path).c_str(), platform::ShownPath(*held).c_str(),
                  platform::ShownPath(plan.target).c_str());
  if (!must_resolve) return {};
  KELP_TRY_ASSIGN(info, platform::Stat(path));
  if (info->type != platform::FileType::kDirectory)
    return Plainf("%s leads to no directory", platform::ShownPath(path).c_str());
  return {};
}

const char* KindName(platform::LinkKind kind) {
  return kind == platform::LinkKind::kJunction ? "junction" : "symbolic link";
}

// Tries each way this system has to link a directory until one is made and
// checked; kUnsupported, naming each one's failure, when none is. A name
// that is taken or a path that is no directory is no lack of links, and
// fails at once.
Status MakeCheckedLink(const std::string& temporary, const std::string& root,
                       const std::vector<platform::LinkPlan>& plans, bool must_resolve) {
  std::string failures;
  for (const platform::LinkPlan& plan : plans) {
    Status made = platform::MakeLink(plan, temporary);
    if (!made.ok() &&
        (made.error().Is(Code::kExists) || made.error().Is(Code::kNotDirectory) || made.error().Is(Code::kNotFound)))
      return made;
    if (made.ok()) {
      made = CheckMadeLink(temporary, plan, must_resolve);
      if (made.ok()) return {};
      (void)platform::RemoveFile(temporary);
    }
    failures += std::string(failures.empty() ? "" : "; ") + KindName(plan.kind) + ": " + made.error().Text();
  }
  return errorx::Error(
      errorx::Sprintf("no link %s can be made (%s)",
                      platform::ShownPath(helper::JoinPath(root, root::kCurrentLinkName)).c_str(), failures.c_str()),
      Code::kUnsupported);
}

Status ReplaceLink(const std::string& root, const std::string& link, const std::vector<platform::LinkPlan>& plans,
                   bool must_resolve) {
  // Six characters after the prefix, like every temporary name kelp makes,
  // so that purge knows a killed run's link for its own. Only one run makes
  // one at a time (the lock), so the pid's last digits suffice.
  const std::string temporary =
      helper::JoinPath(root, kTemporaryPrefix + errorx::Sprintf("%06d", platform::ProcessId() % 1000000));
  KELP_TRY(MakeCheckedLink(temporary, root, plans, must_resolve));
  helper::HandOver(temporary);
  if (Status renamed = platform::Rename(temporary, link); !renamed.ok()) {
    (void)platform::RemoveFile(temporary);
    return renamed;
  }
  return platform::SyncDir(root);
}

// The release a link target names, and the plan PointCurrentLink would have
// made it with; nothing for a target kelp writes for no release.
std::optional<std::pair<std::string, platform::LinkPlan>> OwnTarget(const std::string& root, const std::string& held) {
  const size_t slash = held.find_last_of(platform::kIsWindows ? "/\\" : "/");
  const std::string name = slash == std::string::npos ? held : held.substr(slash + 1);
  if (!helper::IsReleaseName(name)) return std::nullopt;
  for (platform::LinkPlan& plan : platform::CurrentLinkPlans(platform::kIsWindows, root, root::kStoreDirName, name))
    if (held == plan.target) return std::make_pair(name, std::move(plan));
  return std::nullopt;
}

}  // namespace

Status PointCurrentLink(const version::Store& store, const std::string& use) {
  KELP_TRY_ASSIGN(root, config::GetInstallation());
  const std::string link = helper::JoinPath(*root, root::kCurrentLinkName);
  RemoveTemporaryLinks(*root);
  KELP_TRY_ASSIGN(held, ReadLink(link));
  const bool in_use = helper::IsReleaseName(use) && store.Versions.count(use) != 0;
  if (!in_use) return held->empty() ? Status() : RemoveLink(*root, link);
  if (auto own = OwnTarget(*root, *held); own && own->first == use) return {};
  KELP_TRY(helper::MakeDirs(*root, helper::kDefaultMode));
  Status replaced =
      ReplaceLink(*root, link, platform::CurrentLinkPlans(platform::kIsWindows, *root, root::kStoreDirName, use), true);
  // A link left to the old version would have --link shells run it.
  if (!replaced.ok() && replaced.error().Is(Code::kUnsupported) && !held->empty()) KELP_TRY(RemoveLink(*root, link));
  return replaced;
}

Status FollowedOrWarned(Status pointed, const std::string& use) {
  if (pointed.ok() || !pointed.error().Is(Code::kUnsupported)) return pointed;
  helper::WarnLine("%s; shells of kelp profile --link cannot follow %s, kelp profile without --link can",
                   pointed.error().Text().c_str(), use.c_str());
  return {};
}

Result<std::string> CurrentLinkRelease() {
  auto root = config::GetInstallation();
  if (!root.ok()) return root;
  auto held = ReadLink(helper::JoinPath(*root, root::kCurrentLinkName));
  if (!held.ok() || held->empty()) return held;
  auto own = OwnTarget(*root, *held);
  return own ? own->first : std::string();
}

Result<std::string> CurrentLinkTarget() {
  auto root = config::GetInstallation();
  if (!root.ok()) return root;
  return ReadLink(helper::JoinPath(*root, root::kCurrentLinkName));
}

Status RestoreCurrentLink(const std::string& target) {
  KELP_TRY_ASSIGN(root, config::GetInstallation());
  const std::string link = helper::JoinPath(*root, root::kCurrentLinkName);
  KELP_TRY_ASSIGN(held, ReadLink(link));
  if (*held == target) return {};
  if (target.empty()) return RemoveLink(*root, link);
  auto own = OwnTarget(*root, target);
  return ReplaceLink(*root, link, {own ? own->second : platform::LinkPlan{platform::LinkKind::kSymlink, target}},
                     false);
}

Status SyncCurrentLink() {
  return version::WithLockedStore([](const version::Store& store, const std::string&) -> Status {
    KELP_TRY_ASSIGN(use, ReadVersionInUse());
    return FollowedOrWarned(PointCurrentLink(store, *use), *use);
  });
}

}  // namespace kelp::layout
