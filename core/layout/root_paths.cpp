/*
 * Joins the installation root with kelp's fixed names; every getter goes through UnderRoot, so
 * they all agree on one root.
 */
#include "core/layout/root_paths.hpp"

#include "core/config/config.hpp"
#include "core/helper/path.hpp"
#include "core/layout/owned_names.hpp"

namespace kelp::layout {

using errorx::Result;

namespace {

// The root is asked for on each call and not kept here; when it cannot be found, its error reaches
// the caller unchanged.
Result<std::string> UnderRoot(const std::string& relative) {
  auto root = config::GetInstallation();
  if (!root.ok()) return root;
  return JoinPath(*root, relative);
}

}  // namespace

Result<std::string> GetStoreDir() { return UnderRoot(kStoreDirName); }

Result<std::string> GetCacheDir() { return UnderRoot(kCacheDirName); }

Result<std::string> GetBinDir() { return UnderRoot(kBinDirName); }

Result<std::string> CurrentLinkPath() { return UnderRoot(kCurrentLinkName); }

Result<std::string> StorePath() { return UnderRoot(kStoreFileName); }

Result<std::string> StoreLockPath() { return UnderRoot(kStoreLockName); }

Result<std::string> IndexCachePath() { return UnderRoot(JoinPath(kCacheDirName, kIndexCacheName)); }

}  // namespace kelp::layout
