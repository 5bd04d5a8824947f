#pragma once

#include <string>

namespace kelp {

// The URL with the password of its user part shown as "xxxxx", so that an
// error or the settings view never reveals it. A text without a password,
// a URL or not, comes back unchanged; a URL without a scheme is read as
// starting with its authority (the form "user:secret@proxy:8080").
std::string RedactURL(const std::string& url);

}  // namespace kelp
