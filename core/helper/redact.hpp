#pragma once

#include <string>

namespace kelp::helper {

// The URL with the secret of its user information shown as "xxxxx": the
// password (http://user:xxxxx@proxy:3128), or the whole user part when it
// has no password (a token: http://xxxxx@host). Text without a user part, a
// URL or not, comes back unchanged; text without a scheme is read as
// starting with its authority (the proxy form "user:secret@proxy:3128").
std::string RedactURL(const std::string& url);

// The text with every URL in it (scheme://... up to a blank or a quote)
// redacted as above: for messages that quote URLs, such as libcurl's.
std::string RedactText(const std::string& text);

}  // namespace kelp::helper
