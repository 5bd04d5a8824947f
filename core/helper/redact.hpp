#pragma once

#include <string>

namespace kelp {

// The URL with the password of its user information shown as "xxxxx"
// (http://user:xxxxx@proxy:3128), so it can be printed. Text without a
// password, a URL or not, comes back unchanged; text without a scheme is read
// as starting with its authority (the proxy form "user:secret@proxy:3128").
std::string RedactURL(const std::string& url);

}  // namespace kelp
