#pragma once

#include <string>

#include "pkg/errorx/result.hpp"

// Where kelp's own files lie under the installation root (KELP_INSTALL, or
// the install setting, or ~/.kelp). Every path is the root joined with one
// of the owned names; none of them is made here.
namespace kelp::config {

// <root>/store: one tree per installed release.
errorx::Result<std::string> GetStoreDir();

// <root>/cache: release archives, the cached index, resumable downloads.
errorx::Result<std::string> GetCacheDir();

// <root>/bin, which holds one launcher per installed release. With it on PATH
// Go's own toolchain switching finds go1.22.3 there and downloads nothing.
errorx::Result<std::string> GetBinDir();

// <root>/current: a link to store/<use> that stands for the version in use,
// so that a shell which put <root>/current/go/bin on PATH follows every later
// `use` without evaluating anything again.
errorx::Result<std::string> CurrentLinkPath();

// <root>/store.toml: the installed versions.
errorx::Result<std::string> StorePath();

// <root>/store.toml.lock: guards read-modify-write of store.toml.
errorx::Result<std::string> StoreLockPath();

// <root>/cache/index-<hash of url>.json: the last release index fetched from
// url and read without error. Its modification time is the time of that
// fetch. Without url, the index URL in effect.
errorx::Result<std::string> IndexCachePath(const std::string& url);
errorx::Result<std::string> IndexCachePath();
// The same copy's release names, beside it.
errorx::Result<std::string> IndexNamesPath(const std::string& url);
errorx::Result<std::string> IndexArchivesPath(const std::string& url);

}  // namespace kelp::config
