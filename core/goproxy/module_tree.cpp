/*
 * Turns an unpacked toolchain module into an ordinary release tree under dir/go. MakeReleaseTree
 * first moves the module's directory into place, then restores the execute bits where they are
 * missing, and last gives each _go.mod a go.mod beside it. Both later steps walk the tree with
 * EachFile, which stops at the first error.
 */
#include "core/goproxy/module_tree.hpp"

#include <functional>

#include "core/goproxy/toolchain_module.hpp"
#include "core/helper/file.hpp"
#include "core/helper/path.hpp"
#include "core/platform.hpp"
#include "core/platform/file.hpp"
#include "core/platform/paths.hpp"

namespace kelp::goproxy {

using errorx::Status;

namespace {

constexpr platform::Mode kExecuteBits = 0111;

// Calls visit for every regular file below dir, links never followed.
Status EachFile(const std::string& dir, const std::function<Status(const std::string& path, const std::string& name,
                                                                   const platform::FileInfo& info)>& visit) {
  auto names = platform::ListDir(dir);
  // A missing directory counts as an empty one, so a tree without lib or pkg/tool passes.
  if (!names.ok()) return names.error().Is(errorx::Code::kNotFound) ? Status{} : Status(names.error());
  for (const std::string& name : *names) {
    const std::string path = helper::JoinPath(dir, name);
    KELP_TRY_ASSIGN(info, platform::LinkStat(path));
    if (info->type == platform::FileType::kDirectory) {
      KELP_TRY(EachFile(path, visit));
    } else if (info->type == platform::FileType::kFile) {
      KELP_TRY(visit(path, name, *info));
    }
  }
  return {};
}

// The lib/ files that run a cross-compiled test binary: go_<os>_<arch>_exec.
bool IsExecWrapper(const std::string& name) {
  constexpr std::string_view kStart = "go_";
  constexpr std::string_view kEnd = "_exec";
  // The name go_exec matches both start and end because they overlap, but its 7 characters are
  // fewer than 3 + 5: without the length test the subtraction below would wrap around.
  if (name.size() < kStart.size() + 3 + kEnd.size() || name.compare(0, kStart.size(), kStart) != 0 ||
      name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) != 0)
    return false;
  const std::string middle = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  // Searching from 1 keeps the part before the underscore from being empty: js_wasm splits at 2,
  // while linux alone has no split and is refused.
  const size_t split = middle.find('_', 1);
  return split != std::string::npos && split + 1 < middle.size();
}

Status AllowExec(const std::string& dir, bool wrappers_only) {
  return EachFile(dir, [&](const std::string& path, const std::string& name, const platform::FileInfo& info) {
    if (wrappers_only && !IsExecWrapper(name)) return Status{};
    // Adds to the permissions the file has: 0644 becomes 0755.
    return platform::SetMode(path, (info.mode & 0777) | kExecuteBits);
  });
}

}  // namespace

Status MakeReleaseTree(const std::string& dir, const std::string& module_version) {
  std::string unpacked = ModuleZipPrefix(module_version);
  unpacked.pop_back();
  const std::string go = helper::JoinPath(dir, "go");
  KELP_TRY(platform::Rename(helper::JoinPath(dir, unpacked), go));
  // Works on the parent that the rename has just emptied, so it must come second.
  KELP_TRY(platform::RemoveDir(helper::JoinPath(dir, helper::DirName(unpacked))));
  if (!platform::kIsWindows) {
    // Module zips carry no execute bits. bin/go stands for the whole tree: if it has one already,
    // or cannot be examined, no modes are changed.
    auto tool = platform::Stat(helper::JoinPath(go, "bin/go"));
    if (tool.ok() && (tool->mode & kExecuteBits) == 0) {
      // The tools before bin/go, as the go command orders it.
      KELP_TRY(AllowExec(helper::JoinPath(go, "pkg/tool"), false));
      KELP_TRY(AllowExec(helper::JoinPath(go, "lib"), true));
      KELP_TRY(AllowExec(helper::JoinPath(go, "bin"), false));
    }
  }
  return EachFile(go, [](const std::string& path, const std::string& name, const platform::FileInfo& info) -> Status {
    // A module zip cannot hold the go.mod of a nested module, so the toolchain carries such files
    // as _go.mod. An existing go.mod is left as it is.
    if (name != "_go.mod") return {};
    const std::string target = helper::JoinPath(helper::DirName(path), "go.mod");
    if (auto there = platform::LinkStat(target); there.ok()) return {};
    KELP_TRY_ASSIGN(text, helper::ReadIfExists(path, platform::kNoFollow));
    // Part of a staging tree that is only placed once whole: no need to
    // make each copy durable on its own.
    auto copy =
        platform::Open(target, platform::kWriteOnly | platform::kCreate | platform::kExclusive | platform::kNoFollow,
                       info.mode & 0777);
    if (!copy.ok()) return copy.error();
    const std::string content = text->value_or("");
    return copy->WriteAll(content.data(), content.size());
  });
}

}  // namespace kelp::goproxy
