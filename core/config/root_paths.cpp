#include "core/config/root_paths.hpp"

#include "core/config/config.hpp"
#include "core/helper/path.hpp"
#include "core/root/owned_names.hpp"

namespace kelp::config {

using errorx::Result;

namespace {

Result<std::string> UnderRoot(const std::string& relative) {
  auto root = config::GetInstallation();
  if (!root.ok()) return root;
  return helper::JoinPath(*root, relative);
}

}  // namespace

Result<std::string> GetStoreDir() { return UnderRoot(root::kStoreDirName); }

Result<std::string> GetCacheDir() { return UnderRoot(root::kCacheDirName); }

Result<std::string> GetBinDir() { return UnderRoot(root::kBinDirName); }

Result<std::string> CurrentLinkPath() { return UnderRoot(root::kCurrentLinkName); }

Result<std::string> StorePath() { return UnderRoot(root::kStoreFileName); }

Result<std::string> StoreLockPath() { return UnderRoot(root::kStoreLockName); }

Result<std::string> IndexCachePath(const std::string& url) {
  return UnderRoot(helper::JoinPath(root::kCacheDirName, root::IndexCacheName(url)));
}

Result<std::string> IndexCachePath() {
  KELP_TRY_ASSIGN(url, config::GetVersionListAPI());
  return IndexCachePath(*url);
}

Result<std::string> IndexArchivesPath(const std::string& url) {
  return UnderRoot(helper::JoinPath(root::kCacheDirName, root::IndexArchivesName(url)));
}

Result<std::string> IndexNamesPath(const std::string& url) {
  return UnderRoot(helper::JoinPath(root::kCacheDirName, root::IndexNamesName(url)));
}

}  // namespace kelp::config
