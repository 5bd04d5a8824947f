#pragma once

#include <string>

#include "pkg/errorx/result.hpp"

namespace kelp::config {

// Why a text cannot serve as an endpoint setting (listapi, mirror, proxy):
// empty when it is an http or https URL with a host, and a port, if any, of
// digits. Such a text is refused where it enters, so that nothing is ever
// requested from a URL that could not work.
std::string URLProblem(const std::string& value);

// Why a text cannot serve as the installation root: empty when it is an
// absolute path. A leading "~" is not expanded; the reason says so.
std::string InstallProblem(const std::string& value);

// The problem of `value` as the setting `key`; empty for `use` and for a
// key that is no setting.
std::string SettingProblem(const std::string& key, const std::string& value);

}  // namespace kelp::config
