#pragma once

#include <string>

namespace kelp {

// The URL with the password of its user information shown as "xxxxx"
// (http://user:xxxxx@proxy:3128), so it can be printed. Text that is not a URL
// with a password comes back unchanged.
std::string RedactURL(const std::string& url);

}  // namespace kelp
