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

// Why a text cannot serve as any setting: it holds a control character (a
// NUL would cut it short where it is used, an ESC drive the terminal). Every
// source of settings applies it: config.toml, config -w and the environment.
std::string ControlProblem(const std::string& value);

// The problem of `value` as the setting `key`, the control characters of
// every key included; empty for a sound value and for a key that is no
// setting. Messages show the value with its password masked and its control
// characters as \xNN.
std::string SettingProblem(const std::string& key, const std::string& value);

}  // namespace kelp::config
